#!/usr/bin/env bash
# Page rendering at 150 DPI against mutool, both as whole processes over the same documents, taken in turn
# (A B A B ...) so that drift of a shared machine hits both: the renderer's page path (PNG without row filters at libdeflate level 2,
# then the base64 data URL the window receives) against `mutool draw -r 150` writing PNG
# files (mupdf's default zlib level). Prints the median ms per page of each, the ratio and the PNG bytes.
#
# Usage: bench/render_vs_mutool.sh [BUILD_DIR] [RUNS]   (needs mupdf-tools; ninja -C BUILD_DIR render_pages)
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="$(cd "${1:-$ROOT/build}" && pwd)"
RUNS="${2:-5}"
command -v mutool >/dev/null || { echo "mutool is missing (apt-get install mupdf-tools)"; exit 1; }
ninja -C "$BUILD" render_pages >/dev/null
TOOL="$BUILD/bin/render_pages"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
cd "$BUILD/tests/cpp/pdfium_renderer"   # where the renderer finds pdfium in the build tree
"$TOOL" --make "$WORK"

now_ms() { date +%s%3N; }
median() { sort -n | awk '{a[NR]=$1} END {print (NR%2 ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2)}'; }

for doc in mixed50 mixed200; do
  pages=$(( ${doc#mixed} ))
  ours=() theirs=()
  for ((run = 0; run <= RUNS; run++)); do   # run 0 warms the caches and is not counted
    rm -rf "$WORK/o" "$WORK/m"; mkdir -p "$WORK/m"
    t=$(now_ms); "$TOOL" "$WORK/$doc.pdf" "$WORK/o" >"$WORK/ours.txt"; a=$(( $(now_ms) - t ))
    t=$(now_ms); mutool draw -q -r 150 -o "$WORK/m/p%d.png" "$WORK/$doc.pdf" 2>/dev/null; b=$(( $(now_ms) - t ))
    if ((run > 0)); then ours+=("$a"); theirs+=("$b"); fi
  done
  a=$(printf '%s\n' "${ours[@]}" | median); b=$(printf '%s\n' "${theirs[@]}" | median)
  their_bytes=$(cat "$WORK"/m/*.png | wc -c)
  echo "$doc ($pages pages, median of $RUNS):"
  awk -v a="$a" -v b="$b" -v n="$pages" 'BEGIN {printf "  renderer %.1f ms/page, mutool %.1f ms/page, ratio %.2f\n", a/n, b/n, a/b}'
  echo "  PNG bytes: renderer $(awk '{print $3}' "$WORK/ours.txt"), mutool $their_bytes"
done
