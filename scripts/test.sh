#!/usr/bin/env bash
# Builds everything, then runs every test suite: C++ (CTest), engine (Maven Surefire),
# front end (vitest, and ESLint with its layer rules), the packaged self-test of the relocatable bundle, and
# end to end (Playwright on Debian's Chromium). Exits non-zero if any fails.
set -uo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${OVRA_BUILD_DIR:-$ROOT/build}"
export OVRA_BUILD_DIR="$BUILD_DIR"

"$ROOT/scripts/build.sh" || { echo "test: build failed"; exit 1; }

failed=()
run_suite() {
  local name="$1"; shift
  echo "=== $name ==="
  if "$@"; then echo "=== $name: ok ==="; else echo "=== $name: FAILED ==="; failed+=("$name"); fi
}

run_suite "C++ (ctest)" ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$(nproc)"
run_suite "engine (maven surefire)" bash -c "cd '$ROOT/engine' && mvn -B --no-transfer-progress test"
run_suite "front end (vitest)" bash -c "cd '$ROOT/ui' && npm test --silent"
run_suite "format (clang-format, Prettier)" "$ROOT/scripts/check-format.sh"
run_suite "front end (lint)" bash -c "cd '$ROOT/ui' && npm run --silent lint"
run_suite "packaged self-test" "$ROOT/scripts/check-bundle.sh"
if [ -f "$ROOT/ui/e2e/run.mjs" ]; then
  run_suite "end to end (playwright)" bash -c "cd '$ROOT/ui' && OVRA_TEST_HOST_BIN='$BUILD_DIR/bin/ovra-test-host' npm run --silent e2e"
fi

if [ "${#failed[@]}" -gt 0 ]; then
  echo "test: failed suites: ${failed[*]}"
  exit 1
fi
echo "test: all suites passed"
