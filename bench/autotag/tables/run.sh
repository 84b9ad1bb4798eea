#!/usr/bin/env bash
# Table bench of the engine's "vectorAutoTag" on LibreOffice exports (LibreOffice's tags are the truth).
# Needs soffice (LibreOffice Writer) and pdftoppm. Generated files go to bench/autotag/tables/out/ (git-ignored).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
engine="$here/../../../engine"
out="${1:-$here/out}"
(cd "$engine" && mvn -q -B -o test-compile && mvn -q -B -o dependency:build-classpath -Dmdep.outputFile=target/bench-classpath.txt)
cp="$engine/target/classes:$engine/target/test-classes:$(cat "$engine/target/bench-classpath.txt")"
[ -f "$out/borderless-input.pdf" ] || python3 "$here/make_docs.py" "$out"
exec java -Xss8m -cp "$cp" "$here/TablesBench.java" "$out"
