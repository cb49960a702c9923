#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demos need.
# Asks the package registry only when something is missing.
set -euo pipefail
packages=(
  g++ cmake ninja-build pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev libfmt-dev libcrypt-dev libre2-dev
  clang libclang-rt-14-dev
  libxml2-utils
  ircd-hybrid util-linux procps
  weechat-headless weechat-plugins
  dpkg-dev groff-base man-db
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -q
  $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
