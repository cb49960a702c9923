#!/usr/bin/env bash
# Builds the Debian package in its own build tree, checks its contents and
# dependencies, and, when run as root, installs it, runs both programs from
# their installed places and removes it again.
set -euo pipefail
src=$1
work=$2
rm -rf "$work"
cmake -S "$src" -B "$work" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr \
      -DNOCTUA_DPATH=/var/lib/noctua -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON >/dev/null
cmake --build "$work" --target carryover noctua example_module -j "$(nproc)" >/dev/null
(cd "$work" && cpack -G DEB >/dev/null 2>&1) || { (cd "$work" && cpack -G DEB); exit 1; }
deb=$(ls "$work"/ircops_*.deb)

fail() { echo "FAIL: $*"; exit 1; }

listing=$(dpkg-deb -c "$deb" | awk '{print $6 ($7 ? " " $7 " " $8 : "")}')
expected=(
  ./usr/bin/carryover
  "./usr/sbin/noctua -> /var/lib/noctua/bin/noctua"
  ./usr/share/man/man1/carryover.1
  ./usr/share/man/man8/noctua.8
  ./usr/share/doc/ircops/examples/noctua.service
  ./var/lib/noctua/bin/noctua
  ./var/lib/noctua/etc/noctua.cf.example
  ./var/lib/noctua/etc/userlist.cf.example
  ./var/lib/noctua/logs/
  ./var/lib/noctua/help/
  ./var/lib/noctua/modules/example.so
)
for entry in "${expected[@]}"; do
  grep -qxF -- "$entry" <<<"$listing" || fail "$entry missing from the package:"$'\n'"$listing"
done
# Every help text of the source tree is in the package.
if [ -d "$src/monitor/help" ]; then
  for f in "$src"/monitor/help/*; do
    grep -qxF -- "./var/lib/noctua/help/$(basename "$f")" <<<"$listing" || fail "help file $(basename "$f") missing"
  done
fi
# Nothing of a real configuration is shipped.
grep -qE 'etc/(noctua|userlist)\.cf$' <<<"$listing" && fail "the package ships a real configuration"

depends=$(dpkg-deb -f "$deb" Depends)
for lib in libcrypt1 libssl3 libc6 libstdc++6 libre2; do
  grep -q "$lib" <<<"$depends" || fail "Depends lacks $lib: $depends"
done
echo "package contents and dependencies: ok ($deb)"

if [ "$(id -u)" -ne 0 ]; then
  echo "not root: installation check skipped"
  exit 0
fi
dpkg -i "$deb" >/dev/null
trap 'dpkg --purge ircops >/dev/null 2>&1 || true' EXIT
usage=$(/usr/bin/carryover -h 2>&1 || true)
grep -q "^Usage: /usr/bin/carryover " <<<"$usage" || fail "installed carryover answered -h with: $usage"
version=$(/usr/sbin/noctua -v)
[ "${version#noctua-hybrid version }" != "$version" ] || fail "installed noctua -v said: $version"
man -w carryover >/dev/null 2>&1 || fail "man carryover not found after installation"
dpkg --purge ircops >/dev/null
trap - EXIT
[ ! -e /usr/bin/carryover ] || fail "carryover left behind after removal"
[ ! -e /usr/sbin/noctua ] && [ ! -e /var/lib/noctua/bin/noctua ] || fail "noctua left behind after removal"
echo "installed, ran and removed: ok"
