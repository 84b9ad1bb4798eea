#!/usr/bin/env python3
"""Heap figures of "analyze" through the real worker (see engine_heap.sh).

sequence: one worker analyses the files in turn; after each, a full GC is forced (jcmd GC.run) and the heap in
          use is read (jcmd GC.heap_info), so what the worker keeps between requests shows as growth.
scale:    for each file (growing page counts), a fresh worker with the given -Xmx analyses it once, with GC logging;
          prints whether it completed, its time, and the peak heap after any collection. The same file then goes
          to veraPDF's own command-line application in the same heap, when it is available.
"""
import argparse
import os
import re
import subprocess
import tempfile
import time

from engine_analyze_driver import Worker

AFTER_GC = re.compile(r"(\d+)M->(\d+)M\(")


def call(worker, method, params):
    """A reply; a worker that died (out of memory beyond recovery) gives a failed one."""
    try:
        return worker.call(method, params)
    except (RuntimeError, OSError, ValueError) as e:
        return {"ok": False, "error": str(e)}


def close(worker):
    try:
        worker.close()
    except (OSError, subprocess.TimeoutExpired):
        worker.proc.kill()


def heap_after_full_gc_mib(pid):
    subprocess.run(["jcmd", str(pid), "GC.run"], capture_output=True, check=False)
    out = subprocess.run(["jcmd", str(pid), "GC.heap_info"], capture_output=True, text=True, check=False).stdout
    m = re.search(r"used (\d+)K", out)
    return int(m.group(1)) / 1024.0 if m else float("nan")


def peak_after_gc_mib(log):
    peak = 0
    try:
        with open(log) as f:
            for line in f:
                for m in AFTER_GC.finditer(line):
                    peak = max(peak, int(m.group(2)))
    except OSError:
        pass
    return peak


def sequence(a):
    w = Worker(a.jar, [f"-Xmx{a.xmx}"])
    call(w, "ping", {})
    print(f"heap after full GC, one worker, -Xmx{a.xmx}")
    print(f"  {'start':<28} {heap_after_full_gc_mib(w.proc.pid):8.0f} MiB")
    for path, pages in zip(a.files, a.pages):
        t = time.perf_counter()
        reply = call(w, "analyze", {"path": path, "flavour": "ua1"})
        secs = time.perf_counter() - t
        status = "ok" if reply.get("ok") else "FAILED: " + reply.get("error", "")
        used = heap_after_full_gc_mib(w.proc.pid)
        print(f"  {os.path.basename(path) + f' ({pages} p)':<28} {used:8.0f} MiB  {secs:6.1f} s  {status}")
    close(w)


def run_logged(cmd, log):
    t = time.perf_counter()
    r = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, check=False)
    return r, time.perf_counter() - t, peak_after_gc_mib(log)


def scale(a):
    java = os.environ.get("OVRA_JAVA_BIN", "java")
    tmp = tempfile.mkdtemp()
    print(f"analyze (PDF/UA-1) in a fresh worker, -Xmx{a.xmx}; peak = highest heap after a collection")
    print(f"  {'pages':>6} {'ovra':>8} {'s':>7} {'peak MiB':>9} {'per 1000 p':>10}   "
          f"{'veraPDF':>8} {'s':>7} {'peak MiB':>9} {'per 1000 p':>10}")
    largest = {"ovra": 0, "verapdf": 0}
    for path, pages in zip(a.files, a.pages):
        log = os.path.join(tmp, "gc-ovra.log")
        w = Worker(a.jar, [f"-Xmx{a.xmx}", f"-Xlog:gc:file={log}"])
        t = time.perf_counter()
        reply = call(w, "analyze", {"path": path, "flavour": "ua1"})
        secs = time.perf_counter() - t
        close(w)
        ok = bool(reply.get("ok"))
        peak = peak_after_gc_mib(log)
        row = f"  {pages:>6} {'ok' if ok else 'FAILED':>8} {secs:7.1f} {peak:9.0f} {peak * 1000.0 / pages:10.1f}   "
        if ok:
            largest["ovra"] = max(largest["ovra"], pages)
        if a.verapdf_cp:
            vlog = os.path.join(tmp, "gc-verapdf.log")
            r, vsecs, vpeak = run_logged([java, f"-Xmx{a.xmx}", f"-Xlog:gc:file={vlog}", "-cp", a.verapdf_cp,
                                          "org.verapdf.apps.GreenfieldCliWrapper", "-f", "ua1", path], vlog)
            # 0 compliant, 1 not compliant; anything else (3: out of memory) means no verdict.
            vok = r.returncode in (0, 1) and b"<validationReport " in r.stdout
            if vok:
                largest["verapdf"] = max(largest["verapdf"], pages)
            row += f"{'ok' if vok else 'FAILED':>8} {vsecs:7.1f} {vpeak:9.0f} {vpeak * 1000.0 / pages:10.1f}"
        print(row, flush=True)
        if not ok and (not a.verapdf_cp or largest["verapdf"] < pages):
            break
    print(f"largest completed: ovra {largest['ovra']} pages" +
          (f", veraPDF alone {largest['verapdf']} pages" if a.verapdf_cp else ""))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("mode", choices=["sequence", "scale"])
    ap.add_argument("--jar", required=True)
    ap.add_argument("--xmx", default="768m")
    ap.add_argument("--verapdf-cp")
    ap.add_argument("--files", nargs="+", required=True)
    ap.add_argument("--pages", nargs="+", type=int, required=True)
    a = ap.parse_args()
    a.files = [os.path.abspath(f) for f in a.files]
    sequence(a) if a.mode == "sequence" else scale(a)


if __name__ == "__main__":
    main()
