#!/usr/bin/env bash
# The window korvane on the fake ppdev device, driven with X key events under a private
# Xvfb: a refused claim shows its reason in an error box and ends with status 1; the line
# monitor samples the status port ten times a second, the line test pulses each output line
# for a second, a peek crosses the link, and the device is released and closed at exit; then
# the end-to-end script's download, upload and download back, on the same device.
# Usage: window.sh KORVANE PRELOAD E2E-SCRIPT
set -euo pipefail
korvane=$(realpath "$1")
preload=$2
e2e=$3
work=$(mktemp -d "${TMPDIR:-/tmp}/korvane-fake-ppdev-window.XXXXXX")
xvfb=""
app=""
cleanup() {
  local status=$?
  set +e
  for pid in $app $xvfb; do
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  done
  if [ "$status" -ne 0 ]; then
    echo "fake-ppdev window: program output:" >&2
    cat "$work/app.log" >&2 2>/dev/null
    echo "fake-ppdev window: device log:" >&2
    cat "$work/device.log" >&2 2>/dev/null
  fi
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT
fail() {
  echo "fake-ppdev window: $*" >&2
  exit 1
}
source "$(dirname "$0")/../../scripts/wine-display.sh"
# The port's record of how runs end, kept with the test's files.
export XDG_RUNTIME_DIR=$work/xdg
mkdir -m 0700 "$XDG_RUNTIME_DIR"

# The program the window's build opens: /dev/parport0, answered by the preloaded device.
cat >"$work/korvane-on-fake-ppdev" <<WRAPPER
#!/usr/bin/env bash
exec env LD_PRELOAD="$preload" KORVANE_FAKE_PPDEV=/dev/parport0 KORVANE_FAKE_PPDEV_LOG="$work/device.log" "$korvane" "\$@"
WRAPPER
chmod +x "$work/korvane-on-fake-ppdev"

private_display "$work" || fail "no private display"
xvfb=$XVFB_PID
# On the X display, whatever platform the caller's tests use (offscreen, under the sanitizers).
export QT_QPA_PLATFORM=xcb
key() { xdotool key --delay 40 "$@"; }

# A refused claim: the box comes up before any window, and OK ends the program with 1.
mkdir "$work/refused" && cd "$work/refused"
KORVANE_FAKE_PPDEV_CLAIM=EBUSY "$work/korvane-on-fake-ppdev" >"$work/app.log" 2>&1 &
app=$!
box=""
find_box() { box=$(xdotool search --name '^Tethra$' 2>/dev/null | head -n1) && [ -n "$box" ]; }
wait_for 20 find_box || fail "no error box for a refused claim"
wait_for 10 xdotool windowfocus --sync "$box" || fail "the error box takes no focus"
key Return
set +e
wait_for 10 bash -c "! kill -0 $app 2>/dev/null"
wait "$app"
status=$?
set -e
app=""
[ "$status" = 1 ] || fail "a refused claim ended with status $status, not 1"
grep -qF "korvane: /dev/parport0: claim (PPCLAIM): Device or resource busy (another program or driver, usually 'lp', holds the port)" "$work/app.log" ||
  fail "the refused claim's reason is not on standard error"
grep -q '^PPRELEASE' "$work/device.log" && fail "a refused claim was released"
rm -f "$work/device.log"

# --port names the device: the same refused claim on /dev/parport1, which the box names.
(cd "$work/refused" && exec env LD_PRELOAD="$preload" KORVANE_FAKE_PPDEV=/dev/parport1 \
  KORVANE_FAKE_PPDEV_LOG="$work/device.log" KORVANE_FAKE_PPDEV_CLAIM=EBUSY \
  "$korvane" --port /dev/parport1 >"$work/app.log" 2>&1) &
app=$!
wait_for 20 find_box || fail "no error box for a refused claim on --port /dev/parport1"
wait_for 10 xdotool windowfocus --sync "$box" || fail "the error box takes no focus"
key Return
set +e
wait_for 10 bash -c "! kill -0 $app 2>/dev/null"
wait "$app"
status=$?
set -e
app=""
[ "$status" = 1 ] || fail "--port /dev/parport1: a refused claim ended with status $status, not 1"
grep -qF "korvane: /dev/parport1: claim (PPCLAIM): Device or resource busy" "$work/app.log" ||
  fail "--port /dev/parport1: the box does not name the device"
grep -q '^open /dev/parport1' "$work/device.log" || fail "--port /dev/parport1 was not opened"
rm -f "$work/device.log"

# A healthy run: monitor, peek, line test, and the way out.
mkdir "$work/run" && cd "$work/run"
"$work/korvane-on-fake-ppdev" >"$work/app.log" 2>&1 &
app=$!
window=""
find_window() { window=$(xdotool search --name '^Korvane v1\.2$' 2>/dev/null | head -n1) && [ -n "$window" ]; }
wait_for 20 find_window || fail "the window did not appear"
eval "$(xdotool getwindowgeometry --shell "$window")"
activate() {
  xdotool mousemove --window "$window" $((WIDTH * 204 / 280)) $((HEIGHT * 161 / 178)) click 1 &&
    sleep 0.2 && [ "$(xdotool getwindowfocus 2>/dev/null)" = "$window" ]
}
wait_for 10 activate || fail "the window did not become active"
sleep 2
# From the download start field: 1018, 1019, 1001, 1020, 1021, 1002, 1000, 1022, 1023, 1008,
# the poke width, 1009 (Peek).
key Tab Tab Tab Tab Tab Tab Tab Tab Tab Tab Tab Tab space
sleep 0.5
# The peek width, 1004 (Line 0), then 1005 (Line 1).
key Tab Tab space
sleep 1.5
key Tab space
sleep 1.5
key Escape
set +e
wait_for 10 bash -c "! kill -0 $app 2>/dev/null"
wait "$app"
status=$?
set -e
app=""
[ "$status" = 0 ] || fail "the window ended with status $status"
log=$(cat "$work/device.log")
steps=$(grep -v '^write ' "$work/device.log" | sed 's/^close: .*/close/' | tr '\n' ' ')
[ "$steps" = "open /dev/parport0 PPEXCL PPCLAIM PPRELEASE close " ] || fail "the device saw: $steps"
grep -q 'transactions 1$' <<<"$log" || fail "the peek did not cross the link"
samples=$(sed -n 's/.*monitor-samples \([0-9]*\) .*/\1/p' <<<"$log")
[ "${samples:-0}" -ge 20 ] || fail "the line monitor sampled ${samples:-0} times in about six seconds"
for byte in FE FD; do
  on=$(sed -n "s/^write $byte at \([0-9]*\) ms$/\1/p" <<<"$log")
  off=$(awk -v on="${on:-0}" '$1 == "write" && $2 == "FF" && $4 + 0 > on + 0 { print $4; exit }' <<<"$log")
  if [ -z "$on" ] || [ -z "$off" ] || [ $((off - on)) -lt 950 ] || [ $((off - on)) -gt 1500 ]; then
    fail "line test: $byte at '${on}' ms, then FF at '${off}' ms"
  fi
done

# Download, upload and download back, as the end-to-end script drives them.
kill "$xvfb" && wait "$xvfb" 2>/dev/null || true
xvfb=""
rm -f "$work/device.log"
bash "$e2e" "$work/korvane-on-fake-ppdev" || fail "the end-to-end script failed on the fake device"
grep -q '^PPCLAIM$' "$work/device.log" || fail "the end-to-end run did not claim the fake device"
echo "fake-ppdev window: all passed; the healthy run's device log:"
echo "$log"
