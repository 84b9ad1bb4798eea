#!/usr/bin/env python3
"""Wall time and peak memory of "analyze" (PDF/UA-1) against veraPDF's own command-line application on the same
files, run in turn in this process tree (see engine_vs_verapdf.sh). Ratios are Ovra / veraPDF; below 1 is faster.

warm:  one process for a whole set of files (the worker answers one "analyze" per file; the application is given
       all files at once), from process start to exit, so start-up and first-use costs are inside.
cold:  a new process per file, each from start to exit (the long document --repeat times).
Each measurement runs both sides back to back; figures are medians over the repetitions (warm) or over the runs
(cold). Peak memory is the largest resident set of any one process.
"""
import argparse
import json
import os
import statistics
import subprocess
import tempfile
import time

VERAPDF_MAIN = "org.verapdf.apps.GreenfieldCliWrapper"
# The desktop's launch line for the worker after its heap cap and temporary folder.
OVRA_JVM_OPTS = ["-XX:+UseParallelGC", "-XX:GCTimeRatio=4", "-XX:MetaspaceSize=64m", "-Djava.awt.headless=true",
                 "-Dfile.encoding=UTF-8", "-Dstdout.encoding=UTF-8", "-Dstdin.encoding=UTF-8", "-Duser.language=en",
                 "-Duser.country=US"]


def timed(cmd, stdin_lines=None):
    """Runs cmd to its exit; returns (seconds, peak resident MiB, stdout lines)."""
    t = time.perf_counter()
    proc = subprocess.Popen(cmd, stdin=subprocess.PIPE if stdin_lines is not None else subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    out = []
    if stdin_lines is not None:
        # One request at a time, as the desktop sends them.
        for line in stdin_lines:
            proc.stdin.write((line + "\n").encode("utf-8"))
            proc.stdin.flush()
            reply = proc.stdout.readline()
            if not reply:
                break
            out.append(reply)
        proc.stdin.close()
        proc.stdout.read()
    else:
        out = proc.stdout.read().splitlines()
    _, status, usage = os.wait4(proc.pid, 0)
    proc.returncode = os.waitstatus_to_exitcode(status)
    return time.perf_counter() - t, usage.ru_maxrss / 1024.0, out


def ovra(java, opts, jar, files):
    reqs = [json.dumps({"id": str(i), "method": "analyze", "params": {"path": f, "flavour": "ua1"}})
            for i, f in enumerate(files)]
    secs, rss, replies = timed([java, *opts, "-jar", jar, "--daemon"], reqs)
    ok = len(replies) == len(files) and all(json.loads(r).get("ok") for r in replies)
    return secs, rss, ok


# The engine keeps this many sample failures of each rule (engine/.../validation/VeraPdfRun.SAMPLES_PER_RULE) beside
# exact counts; veraPDF's application is asked for the same, instead of its default of 100, so both report alike.
SAMPLES_PER_RULE = "10"


def verapdf(java, opts, cp, files):
    secs, rss, out = timed([java, *opts, "-cp", cp, VERAPDF_MAIN, "-f", "ua1",
                            "--maxfailuresdisplayed", SAMPLES_PER_RULE, *files])
    ok = sum(1 for line in out if b"<validationReport " in line) == len(files)
    return secs, rss, ok


def pair(a, files):
    o = ovra(a.java, a.ovra_opts, a.jar, files)
    v = verapdf(a.java, a.verapdf_opts, a.verapdf_cp, files)
    return o, v


def report(label, o_secs, v_secs, o_rss, v_rss, failures):
    ratio = o_secs / v_secs if v_secs else float("nan")
    o_fail, v_fail = failures
    print(f"  {label:<44} ovra {o_secs:8.2f} s  veraPDF {v_secs:8.2f} s  ratio {ratio:5.2f}   "
          f"peak RSS ovra {o_rss:6.0f} MiB  veraPDF {v_rss:6.0f} MiB"
          + (f"   runs with a file not analysed: ovra {o_fail}, veraPDF {v_fail}" if o_fail or v_fail else ""))


def warm(a, label, files):
    runs = [pair(a, files) for _ in range(a.repeat)]
    fails = (sum(not o[2] for o, _ in runs), sum(not v[2] for _, v in runs))
    report(label + f" (median of {a.repeat})", statistics.median(o[0] for o, _ in runs),
           statistics.median(v[0] for _, v in runs), max(o[1] for o, _ in runs), max(v[1] for _, v in runs), fails)


def cold(a, label, files, unit="files"):
    rows = [pair(a, [f]) for f in files]
    fails = (sum(not o[2] for o, _ in rows), sum(not v[2] for _, v in rows))
    ratios = [o[0] / v[0] for o, v in rows]
    o_total = sum(o[0] for o, _ in rows)
    v_total = sum(v[0] for _, v in rows)
    report(label + " (totals)", o_total, v_total, max(o[1] for o, _ in rows), max(v[1] for _, v in rows), fails)
    print(f"  {'':<44} median of per-run ratios {statistics.median(ratios):5.2f} over {len(rows)} {unit}")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--jar", required=True)
    ap.add_argument("--verapdf-cp", required=True)
    ap.add_argument("--corpus-files", nargs="+", required=True)
    ap.add_argument("--long", required=True, help="a generated long tagged document")
    ap.add_argument("--long-copies", nargs="+", required=True, help="copies of --long under other names")
    ap.add_argument("--repeat", type=int, default=3)
    ap.add_argument("--xmx", default="768m")
    ap.add_argument("--tmpdir", default=tempfile.gettempdir(), help="the worker's temporary folder")
    a = ap.parse_args()
    a.java = os.environ.get("OVRA_JAVA_BIN", "java")
    # Both sides get the desktop's launch line for the worker (src/engine_bridge/worker_process.cpp: heap cap,
    # collector, class-metadata threshold, temporary folder), so the ratio measures the work and not the settings.
    a.ovra_opts = [f"-Xmx{a.xmx}", f"-Djava.io.tmpdir={a.tmpdir}", "-XX:-UsePerfData", *OVRA_JVM_OPTS]
    a.verapdf_opts = list(a.ovra_opts)
    n = len(a.corpus_files)
    print(f"analyze (PDF/UA-1) against veraPDF's command-line application, the same JVM flags for both, "
          f"{SAMPLES_PER_RULE} sample failures per rule")
    print(f"  ovra:    {' '.join(a.ovra_opts)}\n  veraPDF: {' '.join(a.verapdf_opts)}")
    warm(a, f"{n} corpus files, one process", a.corpus_files)
    cold(a, f"{n} corpus files, a process per file", a.corpus_files)
    # One file: a single pair would be one sample of a shared machine's noise.
    cold(a, "long document, a new process", [a.long] * a.repeat, unit="runs")
    warm(a, f"long document, {len(a.long_copies)} copies in one process", a.long_copies)


if __name__ == "__main__":
    main()
