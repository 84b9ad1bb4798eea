#!/usr/bin/env bash
# Builds everything: the engine jar, the front end and the native core (with its tests).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${OVRA_BUILD_DIR:-$ROOT/build}"

"$ROOT/scripts/install-deps.sh"

echo "build: engine"
(cd "$ROOT/engine" && mvn -q -B -DskipTests package)

echo "build: front end"
(cd "$ROOT/ui" && npm run --silent build)

echo "build: native core"
cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C "$BUILD_DIR"
