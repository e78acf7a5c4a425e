#!/usr/bin/env bash
# Runs of korvane-cli --port stopped in the middle of a transfer, on one simulated console
# shared by every process (fake_ppdev_console behind the fake ppdev device): the run
# right after must find the console at its start. SIGINT, SIGTERM and SIGHUP end the
# transfer, keep the quiet time and end the program by the signal, leaving the port's
# record clean; SIGKILL leaves it "running", and the next run keeps the quiet time first.
# Usage: stopped.sh KORVANE-CLI PRELOAD FAKE-PPDEV-CONSOLE
set -uo pipefail
cli=$1
preload=$2
server_program=$3
work=$(mktemp -d "${TMPDIR:-/tmp}/korvane-stopped.XXXXXX")
server=""
cleanup() {
  [ -n "$server" ] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() {
  echo "stopped runs: $*" >&2
  failures=$((failures + 1))
}

port=$work/parport0
export KORVANE_FAKE_PPDEV=$port KORVANE_FAKE_PPDEV_SERVER=$work/console.sock
export XDG_RUNTIME_DIR=$work/run
mkdir -m 0700 "$XDG_RUNTIME_DIR"
record=$XDG_RUNTIME_DIR/korvane/port-$(printf '%s' "$port" | sed 's|/|%2F|g')
"$server_program" "$KORVANE_FAKE_PPDEV_SERVER" &
server=$!
for _ in $(seq 100); do [ -S "$KORVANE_FAKE_PPDEV_SERVER" ] && break; sleep 0.05; done
[ -S "$KORVANE_FAKE_PPDEV_SERVER" ] || { echo "stopped runs: no console" >&2; exit 1; }

cli() { env LD_PRELOAD="$preload" "$cli" --port "$port" "$@"; }
# The first run finds no record and keeps the quiet time; from here on each dump begins at
# once, so that the signal lands in its transfer.
cli peek 100000 >/dev/null || fail "the first peek failed"

# The signals by number, as the shell reports a program they ended (128 + N).
declare -A number=([INT]=2 [HUP]=1 [TERM]=15 [KILL]=9)
trial=0
for signal in TERM INT HUP KILL TERM INT HUP KILL; do
  trial=$((trial + 1))
  value=$(printf '%04X' $((trial * 4111 & 0xFFFF)))
  # A transfer that lasts a few seconds on the shared console, stopped part of the way in;
  # the shell's own handling of SIGINT for background jobs is undone for the program.
  env --default-signal=INT LD_PRELOAD="$preload" "$cli" --port "$port" dump 0 1fff "$work/dump.bin" \
    >/dev/null 2>"$work/err" &
  pid=$!
  sleep "0.$((2 + trial % 4))"
  kill -s "$signal" "$pid"
  signalled=$(date +%s%N)
  wait "$pid"
  status=$?
  ended=$(date +%s%N)
  [ "$status" = $((128 + number[$signal])) ] ||
    fail "$signal: the dump ended with status $status ($(cat "$work/err"))"
  [ -e "$work/dump.bin" ] && fail "$signal: a stopped dump left a file"
  if [ "$signal" = KILL ]; then
    grep -q '^running ' "$record" || fail "KILL: the record says '$(cat "$record")'"
  else
    grep -q '^clean ' "$record" || fail "$signal: the record says '$(cat "$record")'"
    # The quiet time was kept before the end.
    [ $(((ended - signalled) / 1000000)) -ge 600 ] ||
      fail "$signal: ended $(((ended - signalled) / 1000000)) ms after the signal"
  fi
  # At once: a poke and a peek of what was poked.
  if ! cli poke 100000 "$value" 2>"$work/err"; then
    fail "$signal: the poke after it failed: $(cat "$work/err")"
  fi
  got=$(cli peek 100000 2>"$work/err")
  status=$?
  if [ "$status" != 0 ] || [ "$got" != "$value" ]; then
    fail "$signal: the peek after it printed '$got' with status $status, not $value ($(cat "$work/err"))"
  fi
  grep -q '^clean ' "$record" || fail "$signal: after the peek the record says '$(cat "$record")'"
done

# watch ends on SIGTERM as on Ctrl-C, then by the signal, the console at its start.
env LD_PRELOAD="$preload" "$cli" --port "$port" watch 100000 10 --interval 50 >"$work/watch.out" 2>&1 &
pid=$!
sleep 1
kill -TERM "$pid"
wait "$pid"
status=$?
[ "$status" = 143 ] || fail "watch: ended with status $status on SIGTERM ($(cat "$work/watch.out"))"
grep -q '^00100000 ' "$work/watch.out" || fail "watch: showed nothing before SIGTERM"
grep -q '^clean ' "$record" || fail "watch: the record says '$(cat "$record")'"

# The simulated console's memory image is written back before the program ends by the
# signal.
"$cli" --sim-image "$work/mem.bin" dump 0 3ffff "$work/sim.bin" 2>"$work/err" &
pid=$!
sleep 0.5
kill -TERM "$pid"
wait "$pid"
status=$?
[ "$status" = 143 ] || fail "--sim-image dump: ended with status $status on SIGTERM ($(cat "$work/err"))"
[ "$(stat -c %s "$work/mem.bin" 2>/dev/null)" = 16777216 ] || fail "--sim-image: no image written back"
[ -e "$work/sim.bin" ] && fail "--sim-image: a stopped dump left a file"

# A clean end costs the next run nothing.
start=$(date +%s%N)
cli peek 100000 >/dev/null || fail "a peek after a clean end failed"
[ $((($(date +%s%N) - start) / 1000000)) -lt 500 ] || fail "a peek after a clean end waited"

# A record that cannot be trusted (no folder of the user's alone) costs the quiet time, and
# nothing breaks.
chmod 0755 "$XDG_RUNTIME_DIR/korvane"
start=$(date +%s%N)
got=$(cli peek 100000) || fail "a peek with a public record folder failed"
[ $((($(date +%s%N) - start) / 1000000)) -ge 600 ] || fail "a peek with a public record folder did not wait"
chmod 0700 "$XDG_RUNTIME_DIR/korvane"
rm -f "$record"
ln -s "$work/elsewhere" "$record"
got=$(cli peek 100000) || fail "a peek with a symbolic link for its record failed"
[ -e "$work/elsewhere" ] && fail "the record was written through a symbolic link"

if [ "$failures" -ne 0 ]; then
  echo "stopped runs: $failures failed" >&2
  exit 1
fi
echo "stopped runs: all passed"
