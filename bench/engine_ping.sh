#!/usr/bin/env bash
# Prints the cold start time of an engine worker and the warm round-trip time of "ping".
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${OVRA_BUILD_DIR:-$ROOT/build}"
ninja -C "$BUILD_DIR" engine_ping_bench >/dev/null
cd "$ROOT"
"$BUILD_DIR/bin/engine_ping_bench" "${1:-200}"
