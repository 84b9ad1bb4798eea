#!/usr/bin/env bash
# Builds everything and starts the desktop application (under a virtual display when none is set).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${OVRA_BUILD_DIR:-$ROOT/build}"
export OVRA_BUILD_DIR="$BUILD_DIR"

"$ROOT/scripts/build.sh"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  exec xvfb-run -a "$BUILD_DIR/bin/ovra" "$@"
fi
exec "$BUILD_DIR/bin/ovra" "$@"
