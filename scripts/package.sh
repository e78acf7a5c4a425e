#!/usr/bin/env bash
# Makes the packages: build/package/korvane_VERSION-1_ARCH.deb from an optimised, hardened
# build of the programs alone, and, where the Windows build is set up, the Windows zip
# build/package-win-i686/korvane-VERSION-windows-x86.zip from the 32-bit Windows build.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

cmake --preset package >/dev/null
cmake --build --preset package
rm -f build/package/korvane_*.deb
cpack --preset deb

if cmake --list-presets=package 2>/dev/null | grep -q '"zip-i686"'; then
  cmake --preset package-win-i686 >/dev/null
  cmake --build --preset package-win-i686
  rm -f build/package-win-i686/korvane-*.zip
  cpack --preset zip-i686
fi
