#!/usr/bin/env python3
"""Drives engine workers over the line protocol and prints analyze timings and peak memory."""
import argparse
import json
import os
import statistics
import subprocess
import time


class Worker:
    def __init__(self, jar, java_opts=()):
        java = os.environ.get("OVRA_JAVA_BIN", "java")
        self.proc = subprocess.Popen([java, *java_opts, "-jar", jar, "--daemon"], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.next_id = 0

    def call(self, method, params):
        self.next_id += 1
        req = {"id": str(self.next_id), "method": method, "params": params}
        self.proc.stdin.write((json.dumps(req) + "\n").encode("utf-8"))
        self.proc.stdin.flush()
        line = self.proc.stdout.readline()
        if not line:
            raise RuntimeError("worker died")
        reply = json.loads(line)
        if reply.get("id") != str(self.next_id):
            raise RuntimeError("reply id mismatch")
        return reply

    def peak_rss_mib(self):
        try:
            with open(f"/proc/{self.proc.pid}/status") as f:
                for line in f:
                    if line.startswith("VmHWM:"):
                        return int(line.split()[1]) / 1024.0
        except OSError:
            pass
        return float("nan")

    def close(self):
        self.proc.stdin.close()
        self.proc.wait(timeout=60)


def analyze(worker, path):
    t = time.perf_counter()
    reply = worker.call("analyze", {"path": path, "flavour": "ua1"})
    return (time.perf_counter() - t) * 1000.0, reply.get("ok", False)


def validation_ms(worker, path, flavour):
    """veraPDF's own time for one file (validation.durationMs), and the file's page count."""
    reply = worker.call("analyze", {"path": path, "flavour": flavour})
    if not reply.get("ok"):
        return None
    result = reply["result"]
    return result["validation"]["durationMs"], result["inspection"]["pageCount"]


def wcag_algorithms_cost(jar, corpus, long_doc):
    """What veraPDF's WCAG semantic model and algorithms add: "wcag22" holds the PDF/UA-1 rules plus the rules
    on that model, so its validation time minus the "ua1" time of the same file is their cost."""
    w = Worker(jar)
    # The corpus pass warms the JIT for both; the long document (minutes under "wcag22") is run once.
    for f in corpus:
        for flavour in ("ua1", "wcag22"):
            validation_ms(w, f, flavour)
    rows = {}
    for f in corpus + [long_doc]:
        ua1 = validation_ms(w, f, "ua1")
        wcag = validation_ms(w, f, "wcag22")
        if ua1 and wcag:
            rows[f] = (ua1[0], wcag[0], ua1[1])
    rss = w.peak_rss_mib()
    w.close()
    return rows, rss


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--jar", required=True)
    ap.add_argument("--corpus", required=True)
    ap.add_argument("--long", required=True)
    ap.add_argument("--cold-sample", default="30")
    a = ap.parse_args()

    corpus = sorted(os.path.join(d, f) for d, _, fs in os.walk(a.corpus) for f in fs if f.lower().endswith(".pdf"))
    files = corpus + [a.long]

    # Warm: one worker; a first pass warms the JIT, the second is measured. The inspection cache
    # keeps only the last few files, so the long file is evicted again before it is measured.
    w = Worker(a.jar)
    w.call("ping", {})
    for f in files:
        analyze(w, f)
    warm = {}
    failed = 0
    for f in files:
        ms, ok = analyze(w, f)
        warm[f] = ms
        failed += 0 if ok else 1
    warm_rss = w.peak_rss_mib()
    w.close()

    if a.cold_sample == "all":
        cold_files = corpus
    else:
        n = max(1, int(a.cold_sample))
        step = max(1, len(corpus) // n)
        cold_files = corpus[::step][:n]
    cold = {}
    cold_rss = 0.0
    for f in cold_files + [a.long]:
        t = time.perf_counter()
        cw = Worker(a.jar)
        reply = cw.call("analyze", {"path": f, "flavour": "ua1"})
        cold[f] = (time.perf_counter() - t) * 1000.0
        cold_rss = max(cold_rss, cw.peak_rss_mib())
        cw.close()
        if not reply.get("ok"):
            failed += 1

    def med(xs):
        return statistics.median(xs) if xs else float("nan")

    corpus_warm = med([warm[f] for f in corpus])
    corpus_warm_sample = med([warm[f] for f in cold_files])
    corpus_cold = med([cold[f] for f in cold_files])
    print(f"corpus: {len(corpus)} files, {failed} failed replies")
    print(f"corpus warm median (one long-lived worker): {corpus_warm:.1f} ms per file")
    print(f"corpus cold median (fresh worker per file, {len(cold_files)} files): {corpus_cold:.1f} ms per file")
    print(f"corpus cold/warm ratio (same {len(cold_files)} files): {corpus_cold / corpus_warm_sample:.1f}x")
    print(f"long document ({os.path.basename(a.long)}): warm {warm[a.long]:.0f} ms, cold {cold[a.long]:.0f} ms, "
          f"ratio {cold[a.long] / warm[a.long]:.2f}x")
    print(f"peak resident memory: long-lived worker {warm_rss:.0f} MiB, fresh workers max {cold_rss:.0f} MiB")

    rows, wcag_rss = wcag_algorithms_cost(a.jar, corpus, a.long)
    c = [rows[f] for f in corpus if f in rows]
    c_pages = sum(r[2] for r in c)
    c_ua1 = sum(r[0] for r in c)
    c_wcag = sum(r[1] for r in c)
    print(f"WCAG algorithms, corpus ({len(c)} files, {c_pages} pages): validation ua1 {c_ua1} ms, wcag22 {c_wcag} ms "
          f"in all; they add {(c_wcag - c_ua1) / max(1, c_pages):.1f} ms per page")
    if a.long in rows:
        ua1, wcag, pages = rows[a.long]
        print(f"WCAG algorithms, long document ({pages} pages): validation ua1 {ua1} ms, wcag22 {wcag} ms; "
              f"they add {(wcag - ua1) / max(1, pages):.1f} ms per page")
    print(f"peak resident memory of the worker validating both flavours: {wcag_rss:.0f} MiB")


if __name__ == "__main__":
    main()
