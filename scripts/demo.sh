#!/usr/bin/env bash
# Installs what is missing, builds, and converts the bundled sample data.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/release -j "$(nproc)" >/dev/null
status=0
found=0
for dir in examples/*/; do
  [ -d "$dir" ] || continue
  found=1
  echo "== carryover ${dir%/}" >&2
  build/release/converter/carryover "$dir" || status=$?
done
if [ "$found" -eq 0 ]; then
  build/release/converter/carryover examples || status=$?
fi
exit "$status"
