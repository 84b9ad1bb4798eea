#!/usr/bin/env python3
"""Checks that two engine builds give the same "analyze" records, timings aside.

  bench/engine_record_compare.py dump --jar A.jar --out before.jsonl [--corpus DIR] [--flavour ua1 ...]
  bench/engine_record_compare.py diff before.jsonl after.jsonl

"dump" runs one worker over every PDF under the corpus (each file under each flavour) and writes one line per
call: path, flavour and the reply with its timing fields removed (and the per-run object hash veraPDF puts in
glyph contexts). "diff" names every call whose record differs.
"""
import argparse
import json
import os
import re
import subprocess
import sys

TIMING_KEYS = {"durationMs"}
# veraPDF names a used glyph by font, code, ... and the identity hash of its font object, which differs per run.
GLYPH_HASH = re.compile(r"(usedGlyphs\[\d+\]\(\S+ \S+ -?\d+ -?\d+ )-?\d+")


def strip_timings(node):
    if isinstance(node, dict):
        return {k: strip_timings(v) for k, v in node.items() if k not in TIMING_KEYS}
    if isinstance(node, list):
        return [strip_timings(v) for v in node]
    if isinstance(node, str) and "usedGlyphs[" in node:
        return GLYPH_HASH.sub(r"\1#", node)
    return node


def corpus_files(root):
    return sorted(os.path.join(d, f) for d, _, fs in os.walk(root) for f in fs if f.lower().endswith(".pdf"))


def dump(a):
    java = os.environ.get("OVRA_JAVA_BIN", "java")
    proc = subprocess.Popen([java, "-jar", a.jar, "--daemon"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL)
    n = 0
    with open(a.out, "w", encoding="utf-8") as out:
        for path in corpus_files(a.corpus):
            for flavour in a.flavour or ["ua1"]:
                n += 1
                req = {"id": str(n), "method": "analyze", "params": {"path": path, "flavour": flavour}}
                proc.stdin.write((json.dumps(req) + "\n").encode("utf-8"))
                proc.stdin.flush()
                line = proc.stdout.readline()
                if not line:
                    sys.exit("worker died at " + path)
                reply = strip_timings(json.loads(line))
                rel = os.path.relpath(path, a.corpus)
                out.write(json.dumps({"path": rel, "flavour": flavour, "reply": reply}, sort_keys=True) + "\n")
    proc.stdin.close()
    proc.wait(timeout=60)
    print(f"{n} records written to {a.out}")


def load(path):
    with open(path, encoding="utf-8") as f:
        return {(r["path"], r["flavour"]): r["reply"] for r in map(json.loads, f)}


def diff(a):
    before, after = load(a.before), load(a.after)
    bad = 0
    for key in sorted(set(before) | set(after)):
        if before.get(key) != after.get(key):
            bad += 1
            print("differs:", *key)
    print(f"{len(before)} vs {len(after)} records, {bad} differ")
    sys.exit(1 if bad else 0)


def main():
    ap = argparse.ArgumentParser()
    sub = ap.add_subparsers(dest="cmd", required=True)
    d = sub.add_parser("dump")
    d.add_argument("--jar", required=True)
    d.add_argument("--out", required=True)
    here = os.path.dirname(os.path.abspath(__file__))
    d.add_argument("--corpus", default=os.environ.get("OVRA_CORPUS_DIR", os.path.join(here, "..", "..", "shared", "corpus")))
    d.add_argument("--flavour", action="append")
    c = sub.add_parser("diff")
    c.add_argument("before")
    c.add_argument("after")
    a = ap.parse_args()
    dump(a) if a.cmd == "dump" else diff(a)


if __name__ == "__main__":
    main()
