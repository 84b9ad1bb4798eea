#!/usr/bin/env bash
# Checks the layout of the C and C++ sources (clang-format, .clang-format) and of the front end (Prettier,
# ui/.prettierrc). Prints the files that differ and exits non-zero when any does. `--fix` rewrites them instead.
set -uo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$ROOT" || exit 1
fix=false
[ "${1:-}" = "--fix" ] && fix=true

mapfile -t sources < <(git ls-files '*.c' '*.cpp' '*.h' '*.hpp' | grep -v '/third_party/')
status=0
if $fix; then
  clang-format -i "${sources[@]}"
else
  clang-format --dry-run --Werror "${sources[@]}" || status=1
fi
if $fix; then
  (cd ui && npx --no-install prettier --write --log-level warn .) || status=1
else
  (cd ui && npx --no-install prettier --check --log-level warn .) || status=1
fi
[ "$status" -eq 0 ] && echo "format: every file is laid out as configured"
exit "$status"
