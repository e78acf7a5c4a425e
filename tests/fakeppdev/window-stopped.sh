#!/usr/bin/env bash
# The window korvane on one simulated console shared by every process (fake_ppdev_console
# behind the fake ppdev device), under a private Xvfb, with a download under way:
# - SIGTERM ends the transfer, keeps the quiet time and ends the program by the signal,
#   leaving no file and the port's record clean; SIGKILL leaves the record "running". Either
#   way a korvane-cli poke and peek right after find the console at its start.
# - its window destroyed from outside (xdotool windowclose), the program finishes the
#   transfer, writes the file whole and ends; destroyed while idle, it ends at once.
# Usage: window-stopped.sh KORVANE KORVANE-CLI PRELOAD FAKE-PPDEV-CONSOLE [KORVANE-SIM]
set -uo pipefail
korvane=$(realpath "$1")
cli=$2
preload=$3
server_program=$4
korvane_sim=${5:+$(realpath "$5")}
work=$(mktemp -d "${TMPDIR:-/tmp}/korvane-window-stopped.XXXXXX")
server=""
xvfb=""
app=""
cleanup() {
  for pid in $app $xvfb $server; do
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  done
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() {
  echo "window stopped: $*" >&2
  [ -f "$work/app.log" ] && sed 's/^/  program: /' "$work/app.log" >&2
  failures=$((failures + 1))
}
source "$(dirname "$0")/../../scripts/wine-display.sh"

export KORVANE_FAKE_PPDEV=/dev/parport0 KORVANE_FAKE_PPDEV_SERVER=$work/console.sock
export XDG_RUNTIME_DIR=$work/run
mkdir -m 0700 "$XDG_RUNTIME_DIR"
record=$XDG_RUNTIME_DIR/korvane/port-%2Fdev%2Fparport0
"$server_program" "$KORVANE_FAKE_PPDEV_SERVER" &
server=$!
wait_for 10 test -S "$KORVANE_FAKE_PPDEV_SERVER" || { echo "window stopped: no console" >&2; exit 1; }
private_display "$work" || { echo "window stopped: no display" >&2; exit 1; }
xvfb=$XVFB_PID
export QT_QPA_PLATFORM=xcb
cli() { env LD_PRELOAD="$preload" "$cli" --port "$KORVANE_FAKE_PPDEV" "$@"; }
key() { xdotool key --delay 30 "$@"; }
now_ms() { echo $(($(date +%s%N) / 1000000)); }

for a in $(seq 0 8191); do
  printf "\\$(printf '%03o' $(((a ^ (a >> 8) ^ (a >> 16)) & 0xFF)))"
done >"$work/initial.bin"

# Starts the window in a fresh folder and the download of 0..$end into DUMP.BIN, which
# takes a few seconds; returns once it is under way.
window=""
end=00001FFF
start_download() {
  rm -rf "$work/cwd" && mkdir "$work/cwd"
  (cd "$work/cwd" && exec env LD_PRELOAD="$preload" "$korvane" >"$work/app.log" 2>&1) &
  app=$!
  find_window() { window=$(xdotool search --name '^Korvane v1\.2$' 2>/dev/null | head -n1) && [ -n "$window" ]; }
  wait_for 20 find_window || { fail "the window did not appear"; return 1; }
  eval "$(xdotool getwindowgeometry --shell "$window")"
  activate() {
    xdotool mousemove --window "$window" $((WIDTH * 204 / 280)) $((HEIGHT * 161 / 178)) click 1 &&
      sleep 0.2 && [ "$(xdotool getwindowfocus 2>/dev/null)" = "$window" ]
  }
  wait_for 10 activate || { fail "the window did not become active"; return 1; }
  if [ "${1:-}" = idle ]; then return 0; fi
  key Tab ctrl+a
  xdotool type --delay 30 "$end"
  key Return
  busy() { xdotool search --name '^Tethra$' >/dev/null 2>&1; }
  wait_for 20 busy || { fail "no busy box"; return 1; }
  sleep 0.5
}
ended_by() {  # ended_by STATUS WITHIN-SECONDS: the program ends with STATUS in time
  if ! wait_for "$2" bash -c "! kill -0 $app 2>/dev/null"; then
    fail "the program is still running $2 s later"
    kill -KILL "$app"
  fi
  wait "$app"
  local status=$?
  app=""
  [ "$status" = "$1" ] || fail "the program ended with status $status, not $1"
}
next_run_right() {  # next_run_right VALUE
  cli poke 100000 "$1" 2>"$work/err" || fail "the poke after it failed: $(cat "$work/err")"
  local got
  got=$(cli peek 100000 2>"$work/err")
  [ "$got" = "$1" ] || fail "the peek after it printed '$got', not $1 ($(cat "$work/err"))"
}

cli peek 100000 >/dev/null || fail "the first peek failed"

# A stop signal in the middle of the download.
if start_download; then
  kill -TERM "$app"
  signalled=$(now_ms)
  ended_by 143 10
  [ $(($(now_ms) - signalled)) -ge 600 ] || fail "TERM: ended $(($(now_ms) - signalled)) ms after it"
  [ -e "$work/cwd/DUMP.BIN" ] && fail "TERM: a stopped download left DUMP.BIN"
  grep -q '^clean ' "$record" || fail "TERM: the record says '$(cat "$record")'"
  next_run_right 1234
fi

# SIGKILL: nothing the program can do; the record tells the next run.
if start_download; then
  kill -KILL "$app"
  ended_by 137 10
  grep -q '^running ' "$record" || fail "KILL: the record says '$(cat "$record")'"
  next_run_right 5678
fi

# The window destroyed under the download: the transfer ends as it would, then the program.
if start_download; then
  xdotool windowclose "$window" 2>/dev/null
  ended_by 0 60
  cmp -s "$work/cwd/DUMP.BIN" "$work/initial.bin" || fail "windowclose: DUMP.BIN is not the console's memory"
  grep -q '^clean ' "$record" || fail "windowclose: the record says '$(cat "$record")'"
fi
if start_download idle; then
  xdotool windowclose "$window" 2>/dev/null
  ended_by 0 5
fi
# The program on the simulated console, alike.
if [ -n "$korvane_sim" ]; then
  korvane=$korvane_sim
  # Long enough in the same process to be under way half a second in.
  end=0003FFFF
  "$cli" --sim dump 0 3ffff "$work/initial.bin" || fail "no reference dump of the simulated console"
  if start_download; then
    xdotool windowclose "$window" 2>/dev/null
    ended_by 0 60
    cmp -s "$work/cwd/DUMP.BIN" "$work/initial.bin" || fail "korvane-sim: DUMP.BIN is not the console's memory"
  fi
  if start_download; then
    kill -TERM "$app"
    ended_by 143 10
    [ -e "$work/cwd/DUMP.BIN" ] && fail "korvane-sim: a stopped download left DUMP.BIN"
  fi
fi

if [ "$failures" -ne 0 ]; then
  echo "window stopped: $failures failed" >&2
  exit 1
fi
echo "window stopped: all passed"
