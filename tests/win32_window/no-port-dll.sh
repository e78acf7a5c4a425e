#!/usr/bin/env bash
# korvane.exe without the port DLL beside it: an error box titled "Tethra" that names the
# DLL, its folder, where to get it and its driver's one need (its text also goes to standard
# error), closed with Enter, then exit status 1 and no main window.
# Usage: no-port-dll.sh KORVANE.EXE PREFIX
set -euo pipefail
program=$(realpath "${1:?usage: no-port-dll.sh KORVANE.EXE PREFIX}")
prefix=$(realpath -m "${2:?usage: no-port-dll.sh KORVANE.EXE PREFIX}")
root="$(cd "$(dirname "$0")/../.." && pwd)"
source "$root/scripts/wine-display.sh"

work=$(mktemp -d "${TMPDIR:-/tmp}/korvane-noport.XXXXXX")
XVFB_PID=""
app=""
cleanup() {
  local status=$?
  set +e
  [ -n "$app" ] && kill "$app" 2>/dev/null
  wineserver -k 2>/dev/null
  [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null && wait "$XVFB_PID" 2>/dev/null
  [ "$status" -ne 0 ] && cat "$work/app.log" >&2 2>/dev/null
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT
fail() {
  echo "no-port-dll: $*" >&2
  exit 1
}

private_display "$work"
wine_prefix "$prefix"
# A folder of its own, so that no INPOUT32.dll lies beside the program.
mkdir "$work/bin"
cp "$program" "$work/bin/korvane.exe"
[ ! -e "$WINEPREFIX/drive_c/windows/system32/INPOUT32.dll" ] || fail "the prefix has INPOUT32.dll"
wine "$work/bin/korvane.exe" >"$work/app.log" 2>&1 &
app=$!

# The box once it has the keyboard, so that Enter goes to its OK button.
box_has_focus() {
  local box focus
  box=$(xdotool search --name '^Tethra$' 2>/dev/null | head -n1) && [ -n "$box" ] &&
    focus=$(xdotool getwindowfocus 2>/dev/null) && [ "$focus" = "$box" ]
}
up=""
for _ in $(seq 200); do
  box_has_focus && up=1 && break
  sleep 0.1
done
[ -n "$up" ] || fail "no box titled Tethra with the keyboard"
if xdotool search --name '^Korvane v1\.2$' >/dev/null 2>&1; then fail "the main window opened"; fi
xdotool key Return
status=0
wait "$app" || status=$?
app=""
[ "$status" -eq 1 ] || fail "exit status $status, not 1"
grep -q 'INPOUT32\.dll' "$work/app.log" || fail "the message does not name INPOUT32.dll"
# Where it goes, where it is to be had, and the one step its driver needs.
grep -q 'beside the program, in ' "$work/app.log" || fail "the message does not name the folder"
grep -q 'INSTALL.txt says where' "$work/app.log" || fail "the message does not say where to get it"
grep -q 'needs administrator rights once' "$work/app.log" ||
  fail "the message does not tell of the driver's administrator rights"
echo "no-port-dll: passed ($(grep -m1 INPOUT32 "$work/app.log"))"
