#!/usr/bin/env bash
# Writes the engine's class-data archive beside its jar (ovra-engine-all.jsa): the classes a worker loads to check
# documents, stored once in the form the JVM maps at start, so that every worker starts sooner. Workers run
# without it when it is missing or no longer matches the jar, so a build that cannot make it only loses that time.
#
#   scripts/make-engine-archive.sh <jar> [java]
set -uo pipefail
jar="$1"
java="${2:-java}"
archive="${jar%.jar}.jsa"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
rm -f "$archive"

# What a folder scan and an opened document ask first: a sample to work on, its analysis under two profiles.
sample="$work/sample.pdf"
requests=(
  "{\"id\":\"1\",\"method\":\"createSamplePdf\",\"params\":{\"outputPath\":\"$sample\"}}"
  "{\"id\":\"2\",\"method\":\"analyze\",\"params\":{\"path\":\"$sample\",\"flavour\":\"ua1\"}}"
  "{\"id\":\"3\",\"method\":\"analyze\",\"params\":{\"path\":\"$sample\",\"flavour\":\"ua2\"}}"
)
# The worker's own launch options that bear on class loading; its log lines go to standard error.
printf '%s\n' "${requests[@]}" |
  "$java" -XX:ArchiveClassesAtExit="$work/engine.jsa" -XX:+UseParallelGC -Xlog:disable -Xlog:all=warning:stderr \
    -Djava.awt.headless=true -Djava.io.tmpdir="$work" -jar "$jar" --daemon >"$work/replies" 2>"$work/log"
if [ "$(grep -c '"ok":true' "$work/replies")" -eq "${#requests[@]}" ] && [ -s "$work/engine.jsa" ] &&
  mv "$work/engine.jsa" "$archive"; then
  echo "engine archive: $archive"
else
  echo "engine archive: not made, workers start without it ($(tail -n 1 "$work/log" 2>/dev/null))" >&2
fi
exit 0
