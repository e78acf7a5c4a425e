#!/usr/bin/env bash
# Builds everything and opens the window on the simulated console.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default
exec ./build/default/bin/korvane-sim "$@"
