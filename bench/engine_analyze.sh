#!/usr/bin/env bash
# "analyze" through the real engine jar and worker protocol: warm per-file median through one
# long-lived worker, the same files each analysed by a freshly started worker (cold), their
# ratio, and the workers' peak resident memory. Runs over the PDF/UA-1 corpus and a generated
# 500-page tagged document. Last, what veraPDF's WCAG algorithms add per page: each file's validation
# time under "wcag22" against "ua1" in one warm worker.
#
#   bench/engine_analyze.sh            # cold runs on a sample of 30 corpus files + the long file
#   COLD_SAMPLE=all bench/engine_analyze.sh
#   OVRA_ENGINE_JAR=... skips the build (the test classes are still needed for the generator).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${OVRA_BENCH_BUILD_DIR:-/tmp/ovra-mvn-bench-analyze}"
CORPUS="${OVRA_CORPUS_DIR:-$ROOT/tests/corpus}/PDF_UA-1"
PAGES="${BENCH_PAGES:-500}"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT

(cd "$ROOT/engine" && mvn -q -o -Dovra.buildDir="$BUILD" package -DskipTests)
JAR="${OVRA_ENGINE_JAR:-$BUILD/ovra-engine-all.jar}"
java -cp "$JAR:$BUILD/test-classes" app.ovra.engine.analysis.BenchDocument "$WORK/tagged-$PAGES.pdf" "$PAGES"

python3 "$ROOT/bench/engine_analyze_driver.py" --jar "$JAR" --corpus "$CORPUS" \
    --long "$WORK/tagged-$PAGES.pdf" --cold-sample "${COLD_SAMPLE:-30}"
