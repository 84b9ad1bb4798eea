#!/usr/bin/env bash
# Assembles the relocatable bundle, copies it to a folder whose path has spaces and non-ASCII characters,
# and runs its strict packaged self-test there. Fails on the FAIL marker, on a missing PASS marker, and on
# anything the self-test leaves behind (working folders, session folders, engine processes).
set -uo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${OVRA_BUILD_DIR:-$ROOT/build}"

ninja -C "$BUILD_DIR" bundle-tarball >/dev/null || { echo "check-bundle: the bundle did not build"; exit 1; }
tarball="$(ls "$BUILD_DIR"/bundle/ovra-*.tar.gz)"
echo "check-bundle: $(du -h "$tarball" | cut -f1) $(basename "$tarball"), folder $(du -sh "$BUILD_DIR/bundle/ovra" | cut -f1)"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
place="$work/Programme für PDF 测试"
private_tmp="$work/tmp"
mkdir -p "$place" "$private_tmp"
tar xzf "$tarball" -C "$place"

# From another working directory, with nothing pointing back at the build tree, and no display.
cd "$work"
env -u DISPLAY -u WAYLAND_DISPLAY -u OVRA_ENGINE_JAR -u OVRA_JAVA_BIN -u OVRA_PDFIUM_DIR -u TESSDATA_PREFIX TMPDIR="$private_tmp" \
  "$place/ovra/ovra" --self-test --strict-packaged --self-test-report "$work/report.json" \
  >"$work/stdout" 2>"$work/stderr"
status=$?

failed=0
if [ "$status" -ne 0 ] || ! grep -q '^OVRA_SELF_TEST_PASS {' "$work/stdout" || grep -q 'OVRA_SELF_TEST_FAIL' "$work/stderr"; then
  echo "check-bundle: the packaged self-test failed (exit $status)"
  cat "$work/stdout" "$work/stderr"
  failed=1
fi
if [ "$(wc -l <"$work/stdout")" -ne 1 ]; then
  echo "check-bundle: the self-test printed more than its marker line"; cat "$work/stdout"; failed=1
fi
if [ -n "$(ls -A "$private_tmp")" ]; then
  echo "check-bundle: left behind in the temporary folder:"; ls -A "$private_tmp"; failed=1
fi
if pgrep -f "$place/ovra/resources/engine" >/dev/null; then
  echo "check-bundle: an engine process of the bundle is still running"; failed=1
fi
# A bundle whose engine is broken fails with the marker and still leaves nothing behind.
printf 'not a jar' >"$place/ovra/resources/engine/ovra-engine-all.jar"
env -u OVRA_ENGINE_JAR -u OVRA_JAVA_BIN -u OVRA_PDFIUM_DIR -u TESSDATA_PREFIX TMPDIR="$private_tmp" \
  "$place/ovra/ovra" --self-test --strict-packaged >"$work/stdout" 2>"$work/stderr"
status=$?
if [ "$status" -ne 1 ] || ! grep -q '^OVRA_SELF_TEST_FAIL: ' "$work/stderr" || [ -s "$work/stdout" ]; then
  echo "check-bundle: a broken engine did not fail the self-test as it should (exit $status)"
  cat "$work/stdout" "$work/stderr"
  failed=1
fi
if [ -n "$(ls -A "$private_tmp")" ] || pgrep -f "$place/ovra/resources/engine" >/dev/null; then
  echo "check-bundle: the failed self-test left something behind"; ls -A "$private_tmp"; failed=1
fi

[ "$failed" -eq 0 ] && echo "check-bundle: strict packaged self-test passed from \"$place\"; a broken engine fails it cleanly"
exit "$failed"
