#!/usr/bin/env bash
# "analyze" (PDF/UA-1) against veraPDF's own command-line application at the engine's veraPDF version: the
# largest corpus files in one process and a process per file, a generated tagged document in a new process and
# six copies of it in one process. Prints wall-time ratios (Ovra / veraPDF) and peak resident memory.
#
#   bench/engine_vs_verapdf.sh
#   FILES=60 REPEAT=3 PAGES=200 OVRA_ENGINE_JAR=... (skips the build)
# veraPDF's application is fetched with Maven into bench/verapdf-cli/lib (git-ignored) on first use.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${OVRA_BENCH_BUILD_DIR:-/tmp/ovra-mvn-bench-vs-verapdf}"
CORPUS="${OVRA_CORPUS_DIR:-$ROOT/tests/corpus}"
PAGES="${PAGES:-200}"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT

"$ROOT/bench/verapdf-cli/fetch.sh"
(cd "$ROOT/engine" && mvn -q -o -Dovra.buildDir="$BUILD" package -DskipTests)
JAR="${OVRA_ENGINE_JAR:-$BUILD/ovra-engine-all.jar}"
java -cp "$JAR:$BUILD/test-classes" app.ovra.engine.analysis.BenchDocument "$WORK/tagged-$PAGES.pdf" "$PAGES" 2>/dev/null
mkdir -m 700 "$WORK/engine-tmp"
COPIES=()
for i in 1 2 3 4 5 6; do
    cp "$WORK/tagged-$PAGES.pdf" "$WORK/copy-$i.pdf"
    COPIES+=("$WORK/copy-$i.pdf")
done

# The largest files of the corpus, where analysis time is more than start-up.
mapfile -t FILES < <(find "$CORPUS" -name '*.pdf' -printf '%s\t%p\n' | sort -n | tail -n "${FILES:-60}" | cut -f2)

python3 "$ROOT/bench/engine_vs_verapdf_driver.py" --jar "$JAR" --verapdf-cp "$ROOT/bench/verapdf-cli/lib/*" \
    --corpus-files "${FILES[@]}" --long "$WORK/tagged-$PAGES.pdf" --long-copies "${COPIES[@]}" \
    --repeat "${REPEAT:-3}" --tmpdir "$WORK/engine-tmp"
