#!/usr/bin/env bash
# The window on the simulated console, driven only with X key and mouse events under a
# private Xvfb: download the default range, upload a random file, download that back and
# compare, typing its end address with an Alt chord and a paste from the field's context
# menu; keys typed during a long download, handled after it in the order typed; an end
# address below the start refused in a box; and the end with Escape on a button.
#
# Usage: scripts/e2e-sim.sh [PROGRAM]
#        scripts/e2e-sim.sh --busy-shot OUTPUT.png [PROGRAM]
#   PROGRAM defaults to build/default/bin/korvane-sim; a PROGRAM.exe (the Windows build)
#   runs under wine on a private prefix. With --busy-shot the script instead starts a long
#   download and takes a picture of the screen while the busy box is up.
set -euo pipefail

shot=""
if [ "${1:-}" = "--busy-shot" ]; then
  shot=${2:?usage: e2e-sim.sh --busy-shot OUTPUT.png [PROGRAM]}
  shot=$(realpath -m "$shot")
  shift 2
fi
root="$(cd "$(dirname "$0")/.." && pwd)"
program=$(realpath "${1:-$root/build/default/bin/korvane-sim}")
run=("$program")
upload_size=${KORVANE_E2E_UPLOAD_SIZE:-1000}

work=$(mktemp -d "${TMPDIR:-/tmp}/korvane-e2e.XXXXXX")
xvfb=""
app=""
cleanup() {
  local status=$?
  set +e
  for pid in $app $xvfb; do
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  done
  [ -n "${WINEPREFIX:-}" ] && wineserver -k 2>/dev/null
  if [ "$status" -ne 0 ]; then
    echo "e2e-sim: failed; Xvfb log:" >&2
    cat "$work/xvfb.log" >&2 2>/dev/null || true
    echo "e2e-sim: program output:" >&2
    cat "$work/app.log" >&2 2>/dev/null || true
  fi
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

fail() {
  echo "e2e-sim: $*" >&2
  exit 1
}


source "$root/scripts/wine-display.sh"
private_display "$work" || fail "no private display"
xvfb=$XVFB_PID
# The X display, whatever platform the caller's tests run on (offscreen, say).
export QT_QPA_PLATFORM=xcb

if [[ "$program" == *.exe ]]; then
  # A 32-bit Windows unless told otherwise: there a fault inside a window procedure ends the
  # program, where WoW64 would swallow it.
  export WINEARCH=${WINEARCH:-win32}
  wine_prefix "$work/wine"
  run=(wine "$program")
fi

# A fresh working directory: the program reads UPLOAD.BIN and writes DUMP.BIN there.
mkdir "$work/run"
head -c "$upload_size" /dev/urandom >"$work/run/UPLOAD.BIN"
cd "$work/run"
"${run[@]}" >"$work/app.log" 2>&1 &
app=$!

window=""
find_window() { window=$(xdotool search --name '^Korvane v1\.2$' 2>/dev/null | head -n1) && [ -n "$window" ]; }
wait_for 20 find_window || fail "the window did not appear"

# Without a window manager a window takes keys only while it is active: a click on the
# banner, which takes no focus, makes it active and leaves the focus in the first field.
eval "$(xdotool getwindowgeometry --shell "$window")"
banner_x=$((WIDTH * 204 / 280))
banner_y=$((HEIGHT * 161 / 178))
activate() {
  xdotool mousemove --window "$window" "$banner_x" "$banner_y" click 1 && sleep 0.2 &&
    [ "$(xdotool getwindowfocus 2>/dev/null)" = "$window" ]
}
wait_for 10 activate || fail "the window did not become active"
sleep 0.2

key() { xdotool key --delay 30 "$@"; }
# Replaces the focused field's text.
retype() {
  key ctrl+a
  xdotool type --delay 30 "$1"
}
same() { [ -f "$1" ] && cmp -s "$1" "$2"; }

if [ -n "$shot" ]; then
  # 0..3FFFF takes long enough on the simulated console to be photographed.
  retype 00000000
  key Tab
  retype 0003FFFF
  key Return
  busy() { xdotool search --name '^Tethra$' >/dev/null 2>&1; }
  wait_for 20 busy || fail "no busy box"
  sleep 0.5
  import -window root "$shot"
  wait_for 120 test -f DUMP.BIN || fail "the long download did not end"
  echo "$shot"
  exit 0
fi

# The default range 0..FF, Enter in the focused start field.
for a in $(seq 0 255); do
  printf "\\$(printf '%03o' $(((a ^ (a >> 8) ^ (a >> 16)) & 0xFF)))"
done >"$work/initial.bin"
key Return
wait_for 60 same DUMP.BIN "$work/initial.bin" || fail "DUMP.BIN is not the console's initial memory"

# Tab to the upload start field (1017, 1018, 1019, 1001, 1020) and upload at its default
# 00100000. Keys typed while it runs wait for the window and are handled after it.
key Tab Tab Tab Tab
key Return

# On round to the download start field (Shift+Tab in a field moves forward too):
# 1021, 1002, 1000, 1022, 1023, 1008, the poke width, 1009, the peek width, 1004, 1005,
# 1017. Then 00100000 .. 00100000 + size - 1 into BACK.BIN.
end=$(printf '%08X' $((0x100000 + upload_size - 1)))
[ "${end:0:3}" = 001 ] || fail "an upload of $upload_size bytes ends too high for this script"
key Tab Tab Tab Tab Tab Tab Tab Tab Tab Tab Tab Tab
retype 00100000
# "10" of the start field to the clipboard, for the paste below.
key Home Right Right shift+Right shift+Right ctrl+c
key Tab
# The end address without its third digit, typed with an Alt chord among the keys that
# gives a letter past F: the field refuses it.
xdotool type --delay 30 "${end:0:2}"
key alt+g
xdotool type --delay 30 "${end:3}"
# Paste from the field's context menu (the Menu key opens it), after the second digit: of
# "10" only the "1" fits in the limit of 8, and it is the missing digit.
key Home Right Right
key Menu
windows() { xdotool search --onlyvisible --pid "$app" 2>/dev/null | wc -l; }
menu_up() { [ "$(windows)" -ge 2 ]; }
menu_gone() { [ "$(windows)" -eq 1 ]; }
wait_for 10 menu_up || fail "no context menu"
key p # "&Paste"
wait_for 10 menu_gone || fail "the context menu stayed"
key Tab
retype BACK.BIN
key Return
wait_for 120 same BACK.BIN UPLOAD.BIN || fail "BACK.BIN differs from UPLOAD.BIN"
same DUMP.BIN "$work/initial.bin" || fail "DUMP.BIN changed"

# A long download, and while its busy box is up: Tab to the file name, a new name, Enter.
# The keys wait for the download, then go where they were typed, the focus move first, so
# the same range goes into the new file too.
# On round from the file name field to the start field: 14 tab stops.
key Tab Tab Tab Tab Tab Tab Tab Tab Tab Tab Tab Tab Tab Tab
retype 00000000
key Tab
retype 0003FFFF
key Return
busy() { xdotool search --name '^Tethra$' >/dev/null 2>&1; }
wait_for 20 busy || fail "no busy box for the long download"
key Tab
xdotool type --delay 30 LATE.BIN
key Return
busy || fail "the long download ended before the keys were typed"
big() { [ "$(stat -c %s "$1" 2>/dev/null)" = 262144 ]; }
wait_for 120 big LATE.BIN || fail "no LATE.BIN of 256 KiB: the keys typed during the download went astray"
wait_for 20 same LATE.BIN BACK.BIN || fail "LATE.BIN differs from BACK.BIN"
kill -0 "$app" 2>/dev/null || fail "the program ended"

# On round from the file-name field to the start field (1001 ... 1005, 1017), an end below
# the start: a warning box titled "Tethra" that Enter closes, and nothing written.
key Tab Tab Tab Tab Tab Tab Tab Tab Tab Tab Tab Tab Tab Tab
retype 00000100
key Tab
retype 000000FF
key Tab
retype LOW.BIN
key Return
box() { xdotool search --name '^Tethra$' >/dev/null 2>&1; }
wait_for 20 box || fail "no box for an end below the start"
key Return
no_box() { ! box; }
wait_for 20 no_box || fail "the box did not close on Enter"
# Without a window manager nothing gives the X focus back to the window when the box goes
# (wine sometimes leaves it on a window of its own), so the keys would go nowhere: a user
# clicks the window, and so does the script, on the banner, which moves no focus inside it.
wait_for 10 activate || fail "the window did not become active again after the box"
sleep 0.2
[ ! -e LOW.BIN ] || fail "LOW.BIN written for an end below the start"

# Escape in a field leaves the window open; on a button (Tab from 1019 to 1001) it ends it.
key Escape
sleep 0.5
kill -0 "$app" 2>/dev/null || fail "Escape in a field ended the program"
key Tab Escape
ended() { ! kill -0 "$app" 2>/dev/null; }
wait_for 20 ended || fail "Escape on a button did not end the program"
status=0
wait "$app" || status=$?
app=""
[ "$status" -eq 0 ] || fail "the program ended with status $status"
# A fault the program lived through (WoW64 swallows one inside a window procedure).
if grep -Eq 'Unhandled (page fault|exception)' "$work/app.log"; then
  fail "the program faulted: $(grep -m1 -E 'Unhandled' "$work/app.log")"
fi
echo "e2e-sim: passed (DUMP.BIN 256 bytes, UPLOAD.BIN $upload_size bytes back identical," \
  "keys typed during a 256 KiB download handled after it in order," \
  "end below start refused in a box, Escape on a button ended it)"
