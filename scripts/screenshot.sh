#!/usr/bin/env bash
# Takes a PNG of the main window under a private Xvfb display.
# Usage: scripts/screenshot.sh OUTPUT.png [PROGRAM]   (PROGRAM defaults to korvane-sim)
# A PROGRAM.exe (the Windows build) runs under wine on a private prefix made for windows.
set -euo pipefail
out=${1:?usage: screenshot.sh OUTPUT.png [PROGRAM]}
root="$(cd "$(dirname "$0")/.." && pwd)"
program=${2:-$root/build/default/bin/korvane-sim}
source "$root/scripts/wine-display.sh"

# A display of its own, picked by Xvfb itself: a number chosen here could be another
# program's display, and the picture would be of that.
work=$(mktemp -d "${TMPDIR:-/tmp}/korvane-shot.XXXXXX")
XVFB_PID=""
app=""
wine_dir=""
cleanup() {
  if [ -n "$app" ]; then kill "$app" 2>/dev/null || true; fi
  if [ -n "$wine_dir" ]; then
    wineserver -k 2>/dev/null || true
  fi
  if [ -n "$XVFB_PID" ]; then kill "$XVFB_PID" 2>/dev/null || true; fi
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

private_display "$work" || { cat "$work/xvfb.log" >&2; exit 1; }
run=("$program")
if [[ "$program" == *.exe ]]; then
  wine_dir=$work/wine
  wine_prefix "$wine_dir/prefix"
  run=(wine "$program")
fi
"${run[@]}" >"$work/app.log" 2>&1 &
app=$!
if ! wait_for 10 xdotool search --name "Korvane v1.2" >/dev/null 2>&1; then
  echo "screenshot: no window of $program on $DISPLAY" >&2
  cat "$work/app.log" >&2
  exit 1
fi
# The window must still be the program's own, on the display this script started.
kill -0 "$XVFB_PID" 2>/dev/null || { echo "screenshot: Xvfb ended" >&2; exit 1; }
sleep 0.5  # the first paint
import -window root "$out"
echo "$out"
