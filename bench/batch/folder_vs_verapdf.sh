#!/usr/bin/env bash
# The folder scan from the click against veraPDF's command-line application given the same folder: every distinct PDF
# of the corpus (and the PDFs under /usr/share/doc), profile ua1, the same heap per Java process as a scan worker.
# Each round runs Ovra (the test host started, the scan command sent as the page sends it, the host stopped: engine
# start included), veraPDF in one process, and veraPDF with --processes N; the ratios are of the median wall times.
#
#   bench/batch/folder_vs_verapdf.sh            # ROUNDS=3 PROCESSES=4 HEAP=1024m (EngineBridge::kSpreadHeapMib)
set -euo pipefail
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
ROOT="$(cd "$HERE/../.." && pwd)"
BUILD="${OVRA_BUILD_DIR:-$ROOT/build}"
ROUNDS="${ROUNDS:-3}"
PROCESSES="${PROCESSES:-4}"
HEAP="${HEAP:-1024m}"
LIB="$ROOT/bench/verapdf-cli/lib"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT

ninja -C "$BUILD" ovra-test-host >/dev/null
"$ROOT/bench/verapdf-cli/fetch.sh"
export OVRA_ENGINE_JAR="${OVRA_ENGINE_JAR:-$ROOT/engine/target/ovra-engine-all.jar}"

# Distinct files only: a copy would be a second look at the same bytes.
mkdir -p "$WORK/in"
python3 - "$ROOT/tests/corpus/PDF_UA-1" /usr/share/doc "$WORK/in" <<'PY'
import hashlib, os, shutil, sys
*sources, dest = sys.argv[1:]
seen = set()
for source in sources:
    for d, _, fs in sorted(os.walk(source)):
        for f in sorted(fs):
            if not f.lower().endswith('.pdf'):
                continue
            src = os.path.join(d, f)
            digest = hashlib.sha256(open(src, 'rb').read()).hexdigest()
            if digest in seen:
                continue
            seen.add(digest)
            out = os.path.join(dest, os.path.basename(source), os.path.relpath(src, source))
            os.makedirs(os.path.dirname(out), exist_ok=True)
            shutil.copyfile(src, out)
print(f"folder: {len(seen)} distinct PDFs")
PY

# veraPDF's --processes starts its own launcher script in every sub-process; this one gives each the same heap.
mkdir -p "$WORK/verapdf-home"
printf '#!/bin/sh\nexec java -Xmx%s -Dapp.home=%s -cp "%s/*" org.verapdf.apps.GreenfieldCliWrapper "$@"\n' \
    "$HEAP" "$WORK/verapdf-home" "$LIB" > "$WORK/verapdf-home/verapdf"
chmod +x "$WORK/verapdf-home/verapdf"

python3 - "$ROUNDS" "$PROCESSES" "$HEAP" "$LIB" "$WORK" "$BUILD/bin/ovra-test-host" "$ROOT/ui/dist" "$HERE/scan_from_click.py" <<'PY'
import statistics, subprocess, sys, time
rounds, processes, heap, lib, work, host, dist, driver = sys.argv[1:]
folder = f"{work}/in"
verapdf = ["java", f"-Xmx{heap}", f"-Dapp.home={work}/verapdf-home", "-cp", f"{lib}/*",
           "org.verapdf.apps.GreenfieldCliWrapper", "-f", "ua1", "-r"]
sides = {
    "ovra": ["python3", driver, host, dist, folder],
    "verapdf": verapdf + [folder],
    f"verapdf --processes {processes}": verapdf + ["--processes", processes, folder],
}
times = {k: [] for k in sides}
for _ in range(int(rounds)):
    for name, cmd in sides.items():
        t = time.monotonic()
        out = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True).stdout
        times[name].append(time.monotonic() - t)
        if name == "ovra":
            print("  ovra:", " ".join(l for l in out.splitlines() if l.split(" ")[0] in
                                       ("files", "error_rows", "peak_core_and_workers_mib", "most_engine_workers_at_once")))
for name, ts in times.items():
    print(f"{name:<28} median {statistics.median(ts):7.2f} s over {len(ts)} (min {min(ts):.2f}, max {max(ts):.2f})")
o = statistics.median(times["ovra"])
for name in list(sides)[1:]:
    goal = " (goal: at least 2.5x)" if name == "verapdf" else ""
    print(f"speed-up over {name}: {statistics.median(times[name]) / o:.2f}x{goal}")
PY
