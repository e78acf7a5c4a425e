#!/usr/bin/env bash
# Fails when a test of any of the named presets' builds has no time limit of its own:
#   bash scripts/check-timeouts.sh PRESET...
set -euo pipefail
cd "$(dirname "$0")/.."
tmp=$(mktemp)
trap 'rm -f "$tmp"' EXIT
for preset in "$@"; do
  ctest --preset "$preset" --show-only=json-v1 >"$tmp"
  echo -n "$preset: "
  cmake -DTESTS_JSON="$tmp" -P cmake/CheckTestTimeouts.cmake 2>&1 | sed 's/^-- //'
done
