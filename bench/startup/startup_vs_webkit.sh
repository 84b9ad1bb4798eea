#!/usr/bin/env bash
# Ovra's start-up against a bare GTK 3 + WebKitGTK 4.1 window of the same size, in turn, on one Xvfb
# screen: the time until the window is on screen and until it is fully painted (the first frame equal to the
# frame it settles on). Prints medians and the ratios Ovra / bare.
#   ninja -C build startup_bench_tools && bench/startup/startup_vs_webkit.sh [runs] [settle_ms]
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
BIN="${OVRA_BUILD_DIR:-$ROOT/build}/bin"
RUNS="${1:-7}"
SETTLE="${2:-6000}"

if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1440x900x24" "$0" "$@"
fi

work="$(mktemp -d)"
# GTK may mount the document portal under the cache folder; unmount it before removing the folder.
cleanup_home() { fusermount -u "$work/home/cache/doc" 2>/dev/null || true; rm -rf "$work/home"; }
trap 'cleanup_home; rm -rf "$work"' EXIT
median() { sort -n | awk '{a[NR]=$1} END {print (NR%2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}'; }

for i in $(seq "$RUNS"); do
  # A fresh profile each run, no session bus (so no hand-over to another instance).
  cleanup_home && mkdir -p "$work/home/tmp"
  env -u DBUS_SESSION_BUS_ADDRESS XDG_DATA_HOME="$work/home/data" XDG_CACHE_HOME="$work/home/cache" \
    XDG_CONFIG_HOME="$work/home/config" TMPDIR="$work/home/tmp" \
    "$BIN/frame_watch" "$SETTLE" "$BIN/ovra" 2>>"$work/stderr" | sed 's/^/ovra /' >>"$work/results"
  env -u DBUS_SESSION_BUS_ADDRESS XDG_DATA_HOME="$work/home/data" XDG_CACHE_HOME="$work/home/cache" \
    "$BIN/frame_watch" "$SETTLE" "$BIN/bare_webkit_window" 2>>"$work/stderr" | sed 's/^/bare /' >>"$work/results"
done

for who in ovra bare; do
  for what in on_screen_ms painted_ms; do
    grep "^$who " "$work/results" | tr ' ' '\n' | grep "^$what=" | cut -d= -f2 | median >"$work/$who.$what"
  done
done
printf '%-14s %10s %10s %8s\n' "" "ovra (ms)" "bare (ms)" "ratio"
for what in on_screen_ms painted_ms; do
  o="$(cat "$work/ovra.$what")"; b="$(cat "$work/bare.$what")"
  printf '%-14s %10s %10s %8.2f\n' "$what" "$o" "$b" "$(echo "$o / $b" | bc -l)"
done
echo "($RUNS runs each, in turn; medians; settled after ${SETTLE} ms)"
