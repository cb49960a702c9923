#!/usr/bin/env bash
# Installs what is missing, builds, converts the bundled services data with
# carryover, and runs noctua for a few seconds against a throw-away local
# ircd-hybrid.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)" >/dev/null
mkdir -p build/demo

status=0
converted=0
for dir in examples/*/; do
  name=$(basename "$dir")
  ls "$dir"/*.db >/dev/null 2>&1 || continue   # not a services data directory
  converted=1
  out=build/demo/$name.xml
  echo "== carryover examples/$name > $out"
  if "$build/converter/carryover" -v "$dir" >"$out" 2>build/demo/$name.log; then
    # What was recognised and what the document holds; warnings stay in the log.
    grep -E '^(Found |Converted )' "build/demo/$name.log" | sed 's/^/   /'
    printf '   %s bytes of XML; messages in build/demo/%s.log\n' "$(wc -c <"$out")" "$name"
  else
    cat "build/demo/$name.log"
    status=1
  fi
done
if [ "$converted" -eq 0 ]; then
  "$build/converter/carryover" examples || status=$?
fi

echo "== noctua against a throw-away ircd-hybrid"
BUILD_DIR=$build scripts/demo-noctua.sh || status=1
exit "$status"
