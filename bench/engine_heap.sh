#!/usr/bin/env bash
# Heap use of "analyze" on large generated tagged documents, through the real engine jar and worker protocol.
#
#   bench/engine_heap.sh sequence   # one worker: a 2,000-page file, then three 5,000-page files; heap after a
#                                   # full GC following each (what the worker keeps between requests)
#   bench/engine_heap.sh scale      # fresh workers in a 768 MiB heap on "light" documents (14 structure
#                                   # elements per page) of growing size, beside veraPDF's own command-line
#                                   # application in the same heap: largest that completes, peak per 1,000 pages
#
#   SCALE_PAGES="2000 4000 ..."  XMX=768m  OVRA_ENGINE_JAR=... (skips the build)
# The documents are generated into a temporary folder and removed afterwards.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${OVRA_BENCH_BUILD_DIR:-/tmp/ovra-mvn-bench-heap}"
MODE="${1:-scale}"
XMX="${XMX:-768m}"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT

(cd "$ROOT/engine" && mvn -q -o -Dovra.buildDir="$BUILD" package -DskipTests)
JAR="${OVRA_ENGINE_JAR:-$BUILD/ovra-engine-all.jar}"
gen() { java -cp "$JAR:$BUILD/test-classes" app.ovra.engine.analysis.BenchDocument "$@" 2>/dev/null; }

case "$MODE" in
sequence)
    gen "$WORK/a-2000.pdf" 2000
    gen "$WORK/b-5000.pdf" 5000
    # Copies are distinct files to the worker (other paths), as three different large documents would be.
    cp "$WORK/b-5000.pdf" "$WORK/c-5000.pdf"
    cp "$WORK/b-5000.pdf" "$WORK/d-5000.pdf"
    python3 "$ROOT/bench/engine_heap_driver.py" sequence --jar "$JAR" --xmx "$XMX" \
        --files "$WORK/a-2000.pdf" "$WORK/b-5000.pdf" "$WORK/c-5000.pdf" "$WORK/d-5000.pdf" \
        --pages 2000 5000 5000 5000
    ;;
scale)
    "$ROOT/bench/verapdf-cli/fetch.sh" || echo "veraPDF's command-line application is not available; Ovra only"
    VCP=()
    if ls "$ROOT/bench/verapdf-cli/lib/cli-"*.jar >/dev/null 2>&1; then
        VCP=(--verapdf-cp "$ROOT/bench/verapdf-cli/lib/*")
    fi
    read -r -a PAGES <<< "${SCALE_PAGES:-2000 4000 6000 8000 10000 12000}"
    FILES=()
    for p in "${PAGES[@]}"; do
        gen "$WORK/light-$p.pdf" "$p" light
        FILES+=("$WORK/light-$p.pdf")
    done
    python3 "$ROOT/bench/engine_heap_driver.py" scale --jar "$JAR" --xmx "$XMX" "${VCP[@]}" \
        --files "${FILES[@]}" --pages "${PAGES[@]}"
    ;;
*)
    echo "usage: $0 sequence|scale" >&2
    exit 2
    ;;
esac
