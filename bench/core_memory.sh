#!/usr/bin/env bash
# The core's resident size around a large analysis, through the command dispatcher as the shells drive it:
# opens a generated 100-page document of 100,000 structure elements, then a small scanned document, then OCR-tags
# the small one with "Rebuild all pages", printing the peak during each step and the resident size after it.
#
#   bench/core_memory.sh            # OVRA_BUILD_DIR=build (the core), PAGES=100
# The documents are generated into a temporary folder and removed afterwards.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${OVRA_BUILD_DIR:-$ROOT/build}"
MVN_BUILD="${OVRA_BENCH_BUILD_DIR:-/tmp/ovra-mvn-bench-core}"
PAGES="${PAGES:-100}"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT

(cd "$ROOT/engine" && mvn -q -o -Dovra.buildDir="$MVN_BUILD" package -DskipTests)
gen() { java -cp "$MVN_BUILD/ovra-engine-all.jar:$MVN_BUILD/test-classes" app.ovra.engine.analysis.BenchDocument "$@" 2>/dev/null; }
gen "$WORK/large.pdf" "$PAGES" dense
ninja -C "$BUILD_DIR" core_memory >/dev/null
"$BUILD_DIR/bin/core_memory" "$WORK/large.pdf"
