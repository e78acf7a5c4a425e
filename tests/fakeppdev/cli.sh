#!/usr/bin/env bash
# korvane-cli --port on the fake ppdev device: peek, download, upload with verify, the line
# monitor and the line test through the real ppdev binding; a refused open or claim shows
# its reason and hint with status 69; the binding claims, releases and closes the device
# and makes no ioctl beyond the five it needs.
# Usage: cli.sh KORVANE-CLI PRELOAD
set -uo pipefail
cli=$1
preload=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/korvane-fake-ppdev.XXXXXX")
trap 'rm -rf "$work"' EXIT
export KORVANE_FAKE_PPDEV=$work/parport0
# The port's record of how runs end, kept with the test's files.
export XDG_RUNTIME_DIR=$work/run
mkdir -m 0700 "$XDG_RUNTIME_DIR"
failures=0
fail() {
  echo "fake-ppdev cli: $*" >&2
  failures=$((failures + 1))
}

# Runs korvane-cli on the fake port; stdout, stderr and the device log go to $work.
run() {
  rm -f "$work/log"
  env LD_PRELOAD="$preload" KORVANE_FAKE_PPDEV_LOG="$work/log" "$@" \
    "$cli" --port "$KORVANE_FAKE_PPDEV" "${cmd[@]}" >"$work/out" 2>"$work/err"
  status=$?
}
expect() {  # expect STATUS STDOUT [STDERR]
  [ "$status" = "$1" ] || fail "${cmd[*]}: status $status, not $1 ($(cat "$work/err"))"
  [ "$(cat "$work/out")" = "$2" ] || fail "${cmd[*]}: printed '$(cat "$work/out")', not '$2'"
  [ "$(cat "$work/err")" = "${3:-}" ] || fail "${cmd[*]}: said '$(cat "$work/err")', not '${3:-}'"
}
# The binding's steps, without the counts and the writes.
steps() { grep -v -e '^write ' "$work/log" | sed 's/^close: .*/close/' | tr '\n' ' '; }
healthy_steps="open $KORVANE_FAKE_PPDEV PPEXCL PPCLAIM PPRELEASE close "

cmd=(peek 100000 --width 32)
run
expect 0 10111213
[ "$(steps)" = "$healthy_steps" ] || fail "peek: the device saw: $(steps)"
grep -q 'transactions 1$' "$work/log" || fail "peek: not one transaction: $(tail -n1 "$work/log")"

for a in $(seq 0 255); do
  printf "\\$(printf '%03o' $(((a ^ (a >> 8) ^ (a >> 16)) & 0xFF)))"
done >"$work/initial.bin"
cmd=(dump 0 ff "$work/dump.bin")
run
expect 0 ""
cmp -s "$work/dump.bin" "$work/initial.bin" || fail "dump: not the console's initial memory"

head -c 3000 /dev/urandom >"$work/up.bin"
cmd=(upload 100000 "$work/up.bin" --verify)
run
expect 0 ""
grep -q 'transactions 2$' "$work/log" || fail "upload --verify: not two transactions"

cmd=(lines)
run
expect 0 "data-in 0 (Select, pin 13)
handshake-in 0 (Paper End, pin 12)"
grep -q 'status-reads 1 monitor-samples' "$work/log" || fail "lines: not one status read"

for line in 0 1; do
  cmd=(pulse "$line")
  run
  expect 0 "$([ "$line" = 0 ] && echo "data-out, D0 (pin 2)" || echo "clock-out, D1 (pin 3)"): asserted (low) for one second"
  byte=$([ "$line" = 0 ] && echo FE || echo FD)
  on=$(sed -n "s/^write $byte at \([0-9]*\) ms$/\1/p" "$work/log")
  off=$(sed -n 's/^write FF at \([0-9]*\) ms$/\1/p' "$work/log" | tail -n1)
  if [ -z "$on" ] || [ -z "$off" ] || [ $((off - on)) -lt 950 ] || [ $((off - on)) -gt 1500 ]; then
    fail "pulse $line: $byte at '${on}' ms, FF at '${off}' ms: $(cat "$work/log")"
  fi
done

# A refused port: the reason and the hint, status 69, and nothing claimed.
cmd=(peek 100000)
port="$KORVANE_FAKE_PPDEV"
run KORVANE_FAKE_PPDEV_CLAIM=EBUSY
expect 69 "" "korvane-cli: $port: claim (PPCLAIM): Device or resource busy (another program or driver, usually 'lp', holds the port)"
run KORVANE_FAKE_PPDEV_CLAIM=EACCES
expect 69 "" "korvane-cli: $port: claim (PPCLAIM): Permission denied (the user must be in the group that owns the device, usually 'lp')"
grep -q '^PPRELEASE' "$work/log" && fail "a refused claim was released"
run KORVANE_FAKE_PPDEV_OPEN=EACCES
expect 69 "" "korvane-cli: $port: open: Permission denied (the user must be in the group that owns the device, usually 'lp')"

# A port that fails under a transfer (an adapter pulled, a driver unloaded) is named with
# its reason and status 69, at once, not a time-out; the download writes no file.
cmd=(dump 0 ffff "$work/failed.bin")
for errno in ENODEV EIO; do
  run KORVANE_FAKE_PPDEV_FAIL=$errno:3000
  reason=$([ "$errno" = ENODEV ] && echo "No such device" || echo "Input/output error")
  [ "$status" = 69 ] || fail "${cmd[*]}, $errno: status $status, not 69 ($(cat "$work/err"))"
  # Whichever access came 3001st: a status read or a data write.
  grep -qxE "korvane-cli: $port: the port failed: (status read \(PPRSTATUS\)|data write \(PPWDATA\)): $reason \(the adapter was unplugged, or its driver unloaded\)" "$work/err" ||
    fail "${cmd[*]}, $errno: said '$(cat "$work/err")'"
  [ -e "$work/failed.bin" ] && fail "a failed port left $work/failed.bin"
done
cmd=(lines)
run KORVANE_FAKE_PPDEV_FAIL=EIO:0
expect 69 "" "korvane-cli: $port: the port failed: status read (PPRSTATUS): Input/output error (the adapter was unplugged, or its driver unloaded)"

# The PC stopped (Ctrl-Z) for 0.6 s inside a transfer, then resumed: a time-out that says
# the PC paused, not the console. A stop that came before the transfer began (a slow start
# under the sanitizers) fails nothing: tried again later in the transfer.
cmd=(peek 100000)
run
for delay in 0.6 1.5 3; do
  env LD_PRELOAD="$preload" "$cli" --port "$KORVANE_FAKE_PPDEV" dump 0 fffff "$work/paused.bin" \
    >"$work/out" 2>"$work/err" &
  pid=$!
  sleep "$delay"
  kill -STOP "$pid"
  sleep 0.6
  kill -CONT "$pid"
  wait "$pid"
  status=$?
  [ "$status" = 0 ] || break
done
[ "$status" = 1 ] || fail "paused dump: status $status, not 1 ($(cat "$work/err"))"
grep -q '^korvane-cli: Timeout Error: the PC paused for 0\.[6-9][0-9] s inside the transfer' "$work/err" ||
  fail "paused dump: said '$(cat "$work/err")'"

if [ "$failures" -ne 0 ]; then
  echo "fake-ppdev cli: $failures failed" >&2
  exit 1
fi
echo "fake-ppdev cli: all passed"
