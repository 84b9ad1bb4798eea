#!/usr/bin/env bash
# Speed of the engine's "vectorAutoTag" on long generated documents: 100 and 500 pages laid out from sources/,
# tagged as one whole call in a JVM started with the worker's options, timed from outside by farm-bench.
#
#   bench/autotag/scale.sh [RUNS]                   times the engine built from this tree
#   BASE_CLASSES=DIR bench/autotag/scale.sh [RUNS]  also the engine classes in DIR (a build of the base), in turn
#   PAGES="100 500" CALLS=3 ...                     page counts; calls per process (later calls run warm)
#
# Per document it prints farm-bench's figures for the whole process (one cold call, JVM start included) and, from
# a process making CALLS calls, each call's seconds, the part spent tagging and validating, and how often page
# content was parsed and lexed (the engine's per-thread counter; an engine without it prints none).
# Generated files go to bench/autotag/out/ (git-ignored).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
engine="$here/../../engine"
runs="${1:-3}"
pages="${PAGES:-100 500}"
calls="${CALLS:-3}"
(cd "$engine" && mvn -q -B -o test-compile && mvn -q -B -o dependency:build-classpath -Dmdep.outputFile=target/bench-classpath.txt)
deps="$(cat "$engine/target/bench-classpath.txt")"
out="$here/out/scale"
mkdir -p "$out/classes"
javac -d "$out/classes" -cp "$engine/target/classes:$engine/target/test-classes:$deps" "$here/AutotagScale.java"
jvm=(-Xmx768m -XX:+UseParallelGC -XX:GCTimeRatio=4 -XX:MetaspaceSize=64m -Djava.awt.headless=true)
cp_of() { echo "$out/classes:$1:$engine/target/test-classes:$deps"; }
new_cp="$(cp_of "$engine/target/classes")"
for n in $pages; do
    in="$out/in-$n.pdf"
    [ -f "$in" ] || java -cp "$new_cp" AutotagScale make "$here/sources" "$n" "$in" 2>/dev/null
    echo "== $n pages: one call per process (whole process)"
    if [ -n "${BASE_CLASSES:-}" ]; then
        farm-bench -n "$runs" --timeout 1800 --vs "java ${jvm[*]} -cp $(cp_of "$BASE_CLASSES") AutotagScale tag $in $out/base-$n.pdf" \
            -- java "${jvm[@]}" -cp "$new_cp" AutotagScale tag "$in" "$out/out-$n.pdf"
    else
        farm-bench -n "$runs" --timeout 1800 -- java "${jvm[@]}" -cp "$new_cp" AutotagScale tag "$in" "$out/out-$n.pdf"
    fi
    echo "== $n pages: $calls calls in one process"
    java "${jvm[@]}" -cp "$new_cp" AutotagScale tag "$in" "$out/out-$n.pdf" "$calls" 2>/dev/null | sed 's/^/  /'
    if [ -n "${BASE_CLASSES:-}" ]; then
        echo "  base:"
        java "${jvm[@]}" -cp "$(cp_of "$BASE_CLASSES")" AutotagScale tag "$in" "$out/base-$n.pdf" "$calls" 2>/dev/null | sed 's/^/  /'
        if cmp -s "$out/out-$n.pdf" "$out/base-$n.pdf"; then echo "  output identical to the base's"; else echo "  OUTPUT DIFFERS from the base's"; fi
    fi
done
