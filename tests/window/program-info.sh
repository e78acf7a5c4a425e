#!/usr/bin/env bash
# The window's programs: --help and --version print and end without a display; without a
# display that answers, the window is refused with a message and status 1, not Qt's abort.
# Usage: program-info.sh PROGRAM VERSION
set -uo pipefail
program=$1
version=$2
name=$(basename "$program")
fail() {
  echo "program-info: $name: $*" >&2
  exit 1
}
# No display at all: a window opened by mistake would end in Qt's abort, not in status 0.
nodisplay=(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM)

out=$("${nodisplay[@]}" "$program" --version 2>&1)
rc=$?
[ $rc = 0 ] || fail "--version ended with status $rc: $out"
[ "$out" = "$name $version" ] || fail "--version printed '$out'"

out=$("${nodisplay[@]}" "$program" --help 2>&1)
rc=$?
[ $rc = 0 ] || fail "--help ended with status $rc: $out"
[[ "$out" == "Usage: $name "*"[--help | --version]"* ]] || fail "--help printed '$out'"
[[ "$out" == *"Alt+F4"* ]] || fail "--help does not say how to close the window"
[[ "$out" == *"protocol.md"* ]] || fail "--help does not point to the protocol"

# A full standard output is no success.
if [ -w /dev/full ]; then
  "${nodisplay[@]}" "$program" --version >/dev/full 2>/dev/null
  rc=$?
  [ $rc = 74 ] || fail "--version into /dev/full ended with status $rc, not 74"
fi

# No display, then a display that does not answer (a free number: no socket there).
for display in "" ":$((50000 + RANDOM % 10000))"; do
  if [ -z "$display" ]; then
    err=$("${nodisplay[@]}" "$program" 2>&1 >/dev/null)
  else
    err=$("${nodisplay[@]}" DISPLAY="$display" "$program" 2>&1 >/dev/null)
  fi
  rc=$?
  [ $rc = 1 ] || fail "DISPLAY='$display': status $rc, not 1: $err"
  grep -q "^$name: cannot open the window: no display answered (DISPLAY=${display:-(unset)}," <<<"$err" ||
    fail "DISPLAY='$display': no clear message: $err"
done
echo "program-info: $name: ok"
