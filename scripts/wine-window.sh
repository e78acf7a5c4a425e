#!/usr/bin/env bash
# Runs a Windows program that opens windows under wine, on a private X display (Xvfb) and
# the wine prefix PREFIX (made for windows the first time: see wine-display.sh), and exits
# with the program's status, or 1 when its standard error tells of a fault. Its own wine
# server is ended afterwards.
# Usage: scripts/wine-window.sh PREFIX PROGRAM.exe [ARGS...]
set -euo pipefail
prefix=${1:?usage: wine-window.sh PREFIX PROGRAM.exe [ARGS...]}
program=${2:?usage: wine-window.sh PREFIX PROGRAM.exe [ARGS...]}
shift 2
root="$(cd "$(dirname "$0")/.." && pwd)"

source "$root/scripts/wine-display.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/korvane-wine.XXXXXX")
XVFB_PID=""
cleanup() {
  local status=$?
  set +e
  wineserver -k 2>/dev/null
  [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null && wait "$XVFB_PID" 2>/dev/null
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

private_display "$work"
wine_prefix "$(realpath -m "$prefix")"
status=0
wine "$program" "$@" 2>"$work/stderr" || status=$?
cat "$work/stderr" >&2
# A fault the program survived (swallowed inside a window procedure) fails the run too.
if grep -Eq 'Unhandled (page fault|exception)|^exception [0-9A-F]{8} at' "$work/stderr"; then
  echo "wine-window: the program faulted" >&2
  [ "$status" -ne 0 ] || status=1
fi
exit "$status"
