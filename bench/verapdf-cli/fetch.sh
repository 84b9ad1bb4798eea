#!/usr/bin/env bash
# Copies veraPDF's command-line application (org.verapdf.apps:cli, the engine's veraPDF version) and its
# libraries into bench/verapdf-cli/lib. Run it: java -cp 'bench/verapdf-cli/lib/*' org.verapdf.apps.GreenfieldCliWrapper
set -euo pipefail
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
if ls "$HERE/lib/cli-"*.jar >/dev/null 2>&1; then
    exit 0
fi
mvn -q -B -f "$HERE/pom.xml" dependency:copy-dependencies -DoutputDirectory="$HERE/lib"
