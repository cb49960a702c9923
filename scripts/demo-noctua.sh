#!/usr/bin/env bash
# Runs noctua for a few seconds against a throw-away ircd-hybrid on
# loopback and shows what happened. Installs nothing; builds the demo
# program in build/release when needed.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build/release}
if [ ! -f "$build/build.ninja" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" --target noctua noctua_demo >/dev/null
exec "$build/monitor/noctua_demo" "$build/monitor/noctua"
