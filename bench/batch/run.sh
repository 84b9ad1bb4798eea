#!/usr/bin/env bash
# Batch throughput: scan (from its start, on the workers it starts), auto-fix and (when the engine serves "inspect")
# OCR (on the document's warm engine) over a folder of mixed PDFs from the corpus and generated scans for the OCR job,
# with the resident memory of the core and its workers. The scan against veraPDF's command-line application over a
# folder of distinct files is bench/batch/folder_vs_verapdf.sh.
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
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT

ninja -C "$BUILD" batch_bench >/dev/null
[ -f "$ROOT/engine/target/ovra-engine-all.jar" ] || (cd "$ROOT/engine" && mvn -q -B -o package -DskipTests)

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

echo "== Ovra =="
BENCH_SCANS="$SCANS" OVRA_ENGINE_JAR="$ROOT/engine/target/ovra-engine-all.jar" "$BUILD/bin/batch_bench" "$WORK/in" "$WORK/out" "$FLAVOUR"

echo "== veraPDF against the scan: bench/batch/folder_vs_verapdf.sh (one process, and --processes N, over distinct files) =="
