#!/usr/bin/env bash
# Quality bench on documents printed by producers we did not write: each source HTML (Debian's own manuals from
# /usr/share/doc, and printed/*.html) is exported by LibreOffice Writer (tagged PDF) and printed by Chromium
# (tagged PDF); the tagged file is the truth, the same file without its tags is the input, and a variant with its
# content stream reordered (same rendering) checks that structure comes from geometry. LibreOffice Writer,
# Chromium and pikepdf (in a venv under /tmp) are needed by the bench only.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
engine="$here/../../engine"
out="$here/out/printed"
venv="${AUTOTAG_VENV:-/tmp/autotag-bench-venv}"
mkdir -p "$out/src"
[ -x "$venv/bin/python" ] || { python3 -m venv "$venv" && "$venv/bin/pip" install -q pikepdf; }
sources=(
  /usr/share/doc/bzip2/manual.html
  /usr/share/doc/ninja-build/manual.html
  /usr/share/doc/python3/python-policy.html
  /usr/share/doc/base-passwd/users-and-groups.html
  /usr/share/doc/zlib1g-dev/examples/zlib_how.html
  /usr/share/doc/fontconfig/fontconfig-user.html
  /usr/share/doc/valgrind/html/faq.html
  /usr/share/doc/valgrind/html/ms-manual.html
  /usr/share/doc/libxslt1-dev/html/xsltproc.html
  "$here"/printed/*.html
)
profile="file:///tmp/autotag-bench-lo-profile"
for src in "${sources[@]}"; do
  [ -f "$src" ] || continue
  name="$(basename "$(dirname "$src")")-$(basename "$src" .html)"
  if [ ! -f "$out/$name-lo.truth.pdf" ]; then
    cp "$src" "$out/src/$name.html"
    soffice -env:UserInstallation="$profile" --headless --infilter="HTML (StarWriter)" \
      --convert-to 'pdf:writer_pdf_Export:{"UseTaggedPDF":{"type":"boolean","value":"true"}}' \
      --outdir "$out/src" "$out/src/$name.html" >/dev/null 2>&1
    mv "$out/src/$name.pdf" "$out/$name-lo.truth.pdf"
  fi
  if [ ! -f "$out/$name-cr.truth.pdf" ]; then
    chromium --headless --no-sandbox --no-pdf-header-footer --print-to-pdf="$out/$name-cr.truth.pdf" "$src" >/dev/null 2>&1
  fi
  for p in lo cr; do
    [ -f "$out/$name-$p.input.pdf" ] || "$venv/bin/python" "$here/real_inputs.py" "$out/$name-$p.truth.pdf" \
      "$out/$name-$p.input.pdf" "$out/$name-$p-reordered.input.pdf"
  done
done
(cd "$engine" && mvn -q -B -o test-compile && mvn -q -B -o dependency:build-classpath -Dmdep.outputFile=target/bench-classpath.txt)
cp="$engine/target/classes:$engine/target/test-classes:$(cat "$engine/target/bench-classpath.txt")"
exec java -Xss8m ${AUTOTAG_JAVA_OPTS:-} -cp "$cp" "$here/AutotagBench.java" --pdf "$out" "$out/tagged"
