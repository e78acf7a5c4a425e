#!/usr/bin/env bash
# Installs everything the tests use, builds everything and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default
# As many tests at once as there are cores: the simulated console and the link each
# keep a core busy during a transfer, and more jobs than cores only slow every test down.
ctest --preset default -j "$(nproc)"
