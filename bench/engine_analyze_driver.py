#!/usr/bin/env python3
"""Drives engine workers over the line protocol and prints analyze timings and peak memory."""
import argparse
import json
import os
import statistics
import subprocess
import time


class Worker:
    def __init__(self, jar):
        java = os.environ.get("OVRA_JAVA_BIN", "java")
        self.proc = subprocess.Popen([java, "-jar", jar, "--daemon"], stdin=subprocess.PIPE,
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


if __name__ == "__main__":
    main()
