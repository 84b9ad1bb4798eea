#!/usr/bin/env bash
# Batch throughput: scan, auto-fix and (when the engine serves "inspect") OCR over a folder of 100 mixed PDFs from
# the corpus with one warm engine worker, against veraPDF's own command-line application started afresh for every
# file (same profile), and the peak memory of both. veraPDF's CLI comes from Maven Central (bench/verapdf-cli/fetch.sh).
#
#   bench/batch/run.sh              # 80 corpus files and 20 generated one-page scans, profile ua1
#   FILES=50 SCANS=10 FLAVOUR=ua2 bench/batch/run.sh
set -euo pipefail
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
ROOT="$(cd "$HERE/../.." && pwd)"
BUILD="${OVRA_BUILD_DIR:-$ROOT/build}"
CORPUS="${OVRA_CORPUS_DIR:-$ROOT/tests/corpus}/PDF_UA-1"
FILES="${FILES:-80}"
SCANS="${SCANS:-20}"
FLAVOUR="${FLAVOUR:-ua1}"
LIB="$ROOT/bench/verapdf-cli/lib"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT

ninja -C "$BUILD" batch_bench >/dev/null
[ -f "$ROOT/engine/target/ovra-engine-all.jar" ] || (cd "$ROOT/engine" && mvn -q -B -o package -DskipTests)
"$ROOT/bench/verapdf-cli/fetch.sh"

# The folder: every FILES/total-th corpus file in path order (passing and failing files of every clause), with
# sub-folders as in the corpus.
mkdir -p "$WORK/in"
python3 - "$CORPUS" "$WORK/in" "$FILES" <<'PY'
import os, shutil, sys
corpus, dest, n = sys.argv[1], sys.argv[2], int(sys.argv[3])
files = sorted(os.path.join(d, f) for d, _, fs in os.walk(corpus) for f in fs if f.lower().endswith('.pdf'))
step = max(1, len(files) // n)
for src in files[::step][:n]:
    rel = os.path.relpath(src, corpus)
    os.makedirs(os.path.dirname(os.path.join(dest, rel)), exist_ok=True)
    shutil.copyfile(src, os.path.join(dest, rel))
PY
echo "folder: $FILES PDFs from $CORPUS and $SCANS generated scans, profile $FLAVOUR"

echo "== Ovra, one warm engine =="
BENCH_SCANS="$SCANS" OVRA_ENGINE_JAR="$ROOT/engine/target/ovra-engine-all.jar" "$BUILD/bin/batch_bench" "$WORK/in" "$WORK/out" "$FLAVOUR" | tee "$WORK/ovra.txt"

echo "== veraPDF CLI 1.30.2, one process per file =="
python3 - "$WORK/in" "$LIB" "$FLAVOUR" <<'PY' | tee "$WORK/verapdf.txt"
import os, resource, subprocess, sys, time
folder, lib, flavour = sys.argv[1:4]
files = sorted(os.path.join(d, f) for d, _, fs in os.walk(folder) for f in fs if f.endswith('.pdf'))
start = time.monotonic()
peaks = []
for f in files:
    before = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
    subprocess.run(['java', '-cp', os.path.join(lib, '*'), 'org.verapdf.apps.GreenfieldCliWrapper', '-f', flavour, f],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    peaks.append(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)
elapsed = time.monotonic() - start
print(f"files {len(files)}")
print(f"verapdf_files_per_minute {60 * len(files) / elapsed:.1f}")
print(f"peak_verapdf_kib {max(peaks)}")
PY

python3 - "$WORK/ovra.txt" "$WORK/verapdf.txt" <<'PY'
import sys
def read(p):
    out = {}
    for line in open(p):
        k, _, v = line.partition(' ')
        out[k] = v.strip()
    return out
o, v = read(sys.argv[1]), read(sys.argv[2])
ratio = float(o['scan_files_per_minute']) / float(v['verapdf_files_per_minute'])
print(f"scan speed-up over a fresh veraPDF process per file: {ratio:.1f}x (goal: at least 3x)")
print(f"peak memory: core {int(o['peak_core_kib']) // 1024} MiB + engine worker {int(o['peak_worker_kib']) // 1024} MiB; "
      f"veraPDF process {int(v['peak_verapdf_kib']) // 1024} MiB")
PY
