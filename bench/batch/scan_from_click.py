#!/usr/bin/env python3
"""One folder scan as the user starts it: starts the test host (the real core), sends it the "batch_scan_folder"
command as the page does on the click, waits for the report and stops the host. The whole process, engine start
included, is what an outside timer measures (bench/batch/folder_vs_verapdf.sh). Prints the files, the scan's own
seconds and the peak resident memory of the core and every worker it started, summed over the processes alive at
each sample; with --pids, also the most engine workers seen at once.

    scan_from_click.py <ovra-test-host> <ui/dist> <folder> [flavour]
"""
import json
import os
import signal
import subprocess
import sys
import threading
import time
import urllib.parse
import urllib.request


def tree(root):
    """The process ids of `root` and all its descendants."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                ppid = int(f.read().rsplit(")", 1)[1].split()[1])
        except (OSError, IndexError, ValueError):
            continue
        children.setdefault(ppid, []).append(int(entry))
    out, todo = [], [root]
    while todo:
        pid = todo.pop()
        out.append(pid)
        todo.extend(children.get(pid, []))
    return out


def rss_kib(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def is_java(pid):
    try:
        with open(f"/proc/{pid}/comm") as f:
            return f.read().strip() == "java"
    except OSError:
        return False


def main():
    host_bin, dist, folder = sys.argv[1:4]
    flavour = sys.argv[4] if len(sys.argv) > 4 else "ua1"
    host = subprocess.Popen([host_bin, "--dist", dist], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    try:
        line = host.stdout.readline().strip()
        if not line.startswith("OVRA_TEST_HOST "):
            sys.exit(f"test host did not start: {line!r}")
        url = urllib.parse.urlparse(line.split(" ", 1)[1])
        token = urllib.parse.parse_qs(url.query)["token"][0]
        peak = {"kib": 0, "workers": 0}
        done = threading.Event()

        def sample():
            while not done.is_set():
                pids = tree(host.pid)
                peak["kib"] = max(peak["kib"], sum(rss_kib(p) for p in pids))
                peak["workers"] = max(peak["workers"], sum(1 for p in pids if is_java(p)))
                done.wait(0.05)

        sampler = threading.Thread(target=sample, daemon=True)
        sampler.start()
        body = json.dumps({"cmd": "batch_scan_folder", "args": {"folderPath": folder, "flavour": flavour}}).encode()
        request = urllib.request.Request(f"{url.scheme}://{url.netloc}/__ovra/invoke", data=body, method="POST",
                                         headers={"X-Ovra-Token": token, "Content-Type": "application/json"})
        t = time.monotonic()
        with urllib.request.urlopen(request, timeout=3600) as reply:
            answer = json.loads(reply.read())
        seconds = time.monotonic() - t
        done.set()
        sampler.join()
        report = answer.get("value") if isinstance(answer, dict) else None
        if not isinstance(report, dict) or "files" not in report:
            sys.exit(f"scan failed: {str(answer)[:300]}")
        print(f"files {len(report['files'])}")
        print(f"error_rows {report['errorFiles']}")
        print(f"scan_seconds {seconds:.2f}")
        print(f"scan_files_per_minute {60 * len(report['files']) / seconds:.0f}")
        print(f"peak_core_and_workers_mib {peak['kib'] // 1024}")
        print(f"most_engine_workers_at_once {peak['workers']}")
    finally:
        host.send_signal(signal.SIGTERM)
        host.wait()


if __name__ == "__main__":
    main()
