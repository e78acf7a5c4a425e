#!/usr/bin/env bash
# Makes the packages: build/package/korvane-cli_VERSION-1_ARCH.deb and
# build/package/korvane_VERSION-1_ARCH.deb from an optimised, hardened build of the programs
# alone, and, where the Windows build is set up, the Windows zip
# build/package-win-i686/korvane-VERSION-windows-x86.zip from the 32-bit Windows build.
# Every file in them is dated from the last commit (SOURCE_DATE_EPOCH), so the same commit
# gives the same bytes.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null) ||
    { echo "package: not a git checkout: set SOURCE_DATE_EPOCH" >&2; exit 1; }
fi
export SOURCE_DATE_EPOCH

cmake --preset package >/dev/null
cmake --build --preset package
rm -f build/package/*.deb
cpack --preset deb

if cmake --list-presets=package 2>/dev/null | grep -q '"zip-i686"'; then
  cmake --preset package-win-i686 >/dev/null
  cmake --build --preset package-win-i686
  rm -f build/package-win-i686/korvane-*.zip
  cpack --preset zip-i686
fi
