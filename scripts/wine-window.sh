#!/usr/bin/env bash
# Runs a Windows program that opens windows under wine, on a private X display (Xvfb) and
# the wine prefix PREFIX (made for windows the first time: see wine-prefix.sh), and exits
# with the program's status. Its own wine server is ended afterwards.
# Usage: scripts/wine-window.sh PREFIX PROGRAM.exe [ARGS...]
set -euo pipefail
prefix=${1:?usage: wine-window.sh PREFIX PROGRAM.exe [ARGS...]}
program=${2:?usage: wine-window.sh PREFIX PROGRAM.exe [ARGS...]}
shift 2
root="$(cd "$(dirname "$0")/.." && pwd)"

work=$(mktemp -d "${TMPDIR:-/tmp}/korvane-wine.XXXXXX")
xvfb=""
cleanup() {
  local status=$?
  set +e
  wineserver -k 2>/dev/null
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "wine-window: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")"

source "$root/scripts/wine-prefix.sh"
wine_prefix "$(realpath -m "$prefix")"
status=0
wine "$program" "$@" || status=$?
exit "$status"
