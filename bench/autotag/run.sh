#!/usr/bin/env bash
# Quality bench of the engine's "vectorAutoTag": lays out the sources in sources/ as untagged PDFs with their
# true structure, tags them and scores the result. Generated files go to bench/autotag/out/ (git-ignored).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
engine="$here/../../engine"
(cd "$engine" && mvn -q -B -o test-compile && mvn -q -B -o dependency:build-classpath -Dmdep.outputFile=target/bench-classpath.txt)
cp="$engine/target/classes:$engine/target/test-classes:$(cat "$engine/target/bench-classpath.txt")"
mkdir -p "$here/out"
exec java -Xss8m -cp "$cp" "$here/AutotagBench.java" "$here/sources" "$here/out"
