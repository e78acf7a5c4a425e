#!/usr/bin/env bash
# Installs what building and running need, builds the programs alone (no tests) and opens
# the window on the simulated console. Arguments go to the window (--help, --version).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --run
cmake --preset run >/dev/null
cmake --build --preset run
exec ./build/run/bin/korvane-sim "$@"
