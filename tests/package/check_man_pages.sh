#!/usr/bin/env bash
# The manual pages render without a single warning.
set -euo pipefail
dir=$1
status=0
for page in "$dir"/carryover.1 "$dir"/noctua.8; do
  out=$(groff -ww -z -man "$page" 2>&1) || status=1
  if [ -n "$out" ]; then
    echo "$page: $out"
    status=1
  fi
  out=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null) || status=1
  if [ -n "$out" ]; then
    echo "$page (man): $out"
    status=1
  fi
done
exit "$status"
