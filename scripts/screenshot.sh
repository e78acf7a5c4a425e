#!/usr/bin/env bash
# Takes a PNG of the main window under a private Xvfb display.
# Usage: scripts/screenshot.sh OUTPUT.png [PROGRAM]   (PROGRAM defaults to korvane-sim)
# A PROGRAM.exe (the Windows build) runs under wine on a private prefix made for windows.
set -euo pipefail
out=${1:?usage: screenshot.sh OUTPUT.png [PROGRAM]}
root="$(cd "$(dirname "$0")/.." && pwd)"
program=${2:-$root/build/default/bin/korvane-sim}

display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 800x600x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
app=""
wine_dir=""
cleanup() {
  [ -n "$app" ] && kill "$app" 2>/dev/null || true
  if [ -n "$wine_dir" ]; then
    wineserver -k 2>/dev/null || true
    rm -rf "$wine_dir"
  fi
  kill "$xvfb" 2>/dev/null || true
  wait 2>/dev/null || true
}
trap cleanup EXIT

export DISPLAY=$display
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
run=("$program")
if [[ "$program" == *.exe ]]; then
  source "$root/scripts/wine-display.sh"
  wine_dir=$(mktemp -d "${TMPDIR:-/tmp}/korvane-shot.XXXXXX")
  wine_prefix "$wine_dir/prefix"
  run=(wine "$program")
fi
"${run[@]}" >/dev/null 2>&1 &
app=$!
for _ in $(seq 100); do
  xdotool search --name "Korvane v1.2" >/dev/null 2>&1 && break
  sleep 0.1
done
xdotool search --name "Korvane v1.2" >/dev/null
sleep 0.5  # the first paint
import -window root "$out"
echo "$out"
