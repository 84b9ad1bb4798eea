#!/usr/bin/env python3
"""Seconds per page of the engine's "ocrTag" alone, on image-only documents of growing length.

ScanSet.java writes each document (a small scan image a page) and the recognised lines of its pages; one
engine worker then tags them in turn (validation of the output included, as in every call), and the
renderer checks each output against its input as the zero-pixel guard does.

Usage: bench/ocr/ocr_tag_scale.py [--build build] [--jar engine/target/ovra-engine-all.jar] [--lines 40]
"""
import argparse
import json
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from engine_analyze_driver import Worker  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))


def main():
    root = os.path.abspath(os.path.join(HERE, "..", ".."))
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(root, "build"))
    ap.add_argument("--jar", default=os.path.join(root, "engine", "target", "ovra-engine-all.jar"))
    ap.add_argument("--lines", type=int, default=40)
    ap.add_argument("--pages", default="1,10,100")
    args = ap.parse_args()
    java = os.environ.get("OVRA_JAVA_BIN", "java")
    driver = os.path.join(args.build, "bin", "ocr_pages")
    with tempfile.TemporaryDirectory(prefix="ovra-ocr-scale-") as work:
        worker = Worker(args.jar)
        try:
            worker.call("ping", {})
            print(f"{'pages':>6} {'lines':>7} {'seconds':>8} {'s/page':>7} {'changed px':>10} {'UA-1':>5}")
            for n in [int(x) for x in args.pages.split(",")]:
                pdf = os.path.join(work, f"scan{n}.pdf")
                req = os.path.join(work, f"scan{n}.json")
                out = os.path.join(work, f"scan{n}-ocr.pdf")
                subprocess.run([java, "-cp", args.jar, os.path.join(HERE, "ScanSet.java"), "many", str(n),
                                str(args.lines), pdf, req], check=True, capture_output=True)
                pages = json.load(open(req, encoding="utf-8"))
                t0 = time.monotonic()
                reply = worker.call("ocrTag", {"flavour": "ua1", "inputPath": pdf, "language": "en-US",
                                               "outputPath": out, "pages": pages, "rebuildAll": True})
                took = time.monotonic() - t0
                if not reply.get("ok"):
                    raise RuntimeError(f"{n} pages: {reply.get('error')}")
                diff = json.loads(subprocess.run([driver, "--diff", pdf, out], check=True,
                                                 capture_output=True).stdout)
                print(f"{n:>6} {n * args.lines:>7} {took:>8.2f} {took / n:>7.3f} {diff['totalChangedPixels']:>10} "
                      f"{'yes' if reply['result'].get('compliant') else 'no':>5}")
        finally:
            worker.proc.stdin.close()
            worker.proc.wait()


if __name__ == "__main__":
    main()
