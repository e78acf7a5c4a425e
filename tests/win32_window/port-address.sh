#!/usr/bin/env bash
# korvane.exe --port 0x278 beside the stand-in port DLL, whose cable sits at 0x278: the
# main window opens, and once it is closed the DLL's log shows the port at 0x278 written
# (the idle byte first) and nothing at 0x378 or anywhere else touched.
# Usage: port-address.sh KORVANE.EXE STANDIN.DLL PREFIX
set -euo pipefail
usage="usage: port-address.sh KORVANE.EXE STANDIN.DLL PREFIX"
program=$(realpath "${1:?$usage}")
standin=$(realpath "${2:?$usage}")
prefix=$(realpath -m "${3:?$usage}")
root="$(cd "$(dirname "$0")/../.." && pwd)"
source "$root/scripts/wine-display.sh"

work=$(mktemp -d "${TMPDIR:-/tmp}/korvane-portaddr.XXXXXX")
XVFB_PID=""
app=""
cleanup() {
  local status=$?
  set +e
  [ -n "$app" ] && kill "$app" 2>/dev/null
  wineserver -k 2>/dev/null
  [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null && wait "$XVFB_PID" 2>/dev/null
  [ "$status" -ne 0 ] && cat "$work/app.log" "$work/wire.log" >&2 2>/dev/null
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT
fail() {
  echo "port-address: $*" >&2
  exit 1
}

private_display "$work"
wine_prefix "$prefix"
mkdir "$work/bin"
cp "$program" "$work/bin/korvane.exe"
cp "$standin" "$work/bin/INPOUT32.dll"
export KORVANE_STANDIN_BASE=278
KORVANE_STANDIN_LOG=$(winepath -w "$work/wire.log")
export KORVANE_STANDIN_LOG
wine "$work/bin/korvane.exe" --port 0x278 >"$work/app.log" 2>&1 &
app=$!
wait_for 20 xdotool search --name '^Korvane v1\.2$' >/dev/null 2>&1 || fail "no main window"
# Closed as its close button does, so that the DLL writes its log as the program ends.
wine taskkill /im korvane.exe >/dev/null 2>&1 || true
status=0
wait "$app" || status=$?
app=""
[ "$status" -eq 0 ] || fail "exit status $status, not 0"
[ -s "$work/wire.log" ] || fail "the DLL wrote no log"
head -n1 "$work/wire.log" | grep -qx 'W 0278 F7' || fail "the idle byte did not go to 0x278 first"
if grep -vE '^(W 0278 [0-9A-F]{2}|R 0279 [0-9]+)$' "$work/wire.log"; then
  fail "another address touched"
fi
echo "port-address: passed ($(wc -l <"$work/wire.log") log lines, all at 0x278 and 0x279)"
