#!/usr/bin/env bash
# korvane-cli watch in a real terminal, a tmux pane: in a pane narrower and shorter than its
# frame every line fits and nothing scrolls into the history; a resized pane gets a frame of
# its new size; Ctrl-C, SIGTERM and SIGHUP each end it with the cursor shown again, Ctrl-C
# with status 0, the two signals as the signal ends a program (128 + its number).
# Usage: watch-tmux.sh KORVANE-CLI
set -uo pipefail
cli=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/korvane-watch-tmux.XXXXXX")
# A server of its own for each pane: one just killed may still hold its socket.
runs=0
socket="korvane-watch-$$-0"
tm() { tmux -L "$socket" -f /dev/null "$@"; }
trap 'tm kill-server 2>/dev/null; rm -rf "$work"' EXIT
failures=0
fail() {
  echo "watch-tmux: $*" >&2
  failures=$((failures + 1))
}

# start COLUMNS ROWS: watch 256 bytes in a new pane of that size; the shell around it writes
# the program's status. It catches SIGINT itself (a handler, not an ignore, which the program
# would inherit), so that it outlives a Ctrl-C, and then stays, so that the pane is still
# there to ask about its cursor.
start() {
  tm kill-server 2>/dev/null
  runs=$((runs + 1))
  socket="korvane-watch-$$-$runs"
  rm -f "$work/status"
  tm new-session -d -x "$1" -y "$2" -s w \
    "trap : INT; '$cli' --sim watch wram 100 --interval 50; echo \$? > '$work/status'; exec sleep 60"
  tm set -g window-size manual
  settle
}
# Waits until a frame is on the pane, then for a few more redraws (every 50 ms).
settle() {
  for _ in $(seq 100); do
    tm capture-pane -p -t w | grep -q '^ok' && break
    sleep 0.05
  done
  tm capture-pane -p -t w | grep -q '^ok' || fail "no frame drawn: $(tm capture-pane -p -t w)"
  sleep 0.4
}
pane() { tm display -p -t w "$1"; }
# check COLUMNS ROWS PER-LINE CUT: what the pane shows now.
check() {
  local screen lines
  screen=$(tm capture-pane -p -t w)
  lines=$(printf '%s\n' "$screen" | sed '/^$/d' | wc -l)
  printf '%s\n' "$screen" | awk -v max=$(($1 - 1)) 'length > max { exit 1 }' ||
    fail "$1x$2: a line wider than the pane: $screen"
  [ "$lines" -le $(($2 - 1)) ] || fail "$1x$2: $lines lines: $screen"
  # A resize may push lines into the history; redraws must not add to them.
  local history
  history=$(pane '#{history_size}')
  sleep 0.4
  [ "$(pane '#{history_size}')" = "$history" ] || fail "$1x$2: redraws went into the history"
  [ "$(pane '#{cursor_flag}')" = 0 ] || fail "$1x$2: the cursor is shown while watching"
  local second
  second=$(printf '%08X' $((0x100000 + $3)))
  printf '%s\n' "$screen" | grep -q "^$second  " || fail "$1x$2: not $3 bytes a line: $screen"
  if [ "$4" = cut ]; then
    printf '%s\n' "$screen" | grep -q "^ok; [0-9]* of 256 bytes" || fail "$1x$2: no note: $screen"
  else
    printf '%s\n' "$screen" | grep -q "bytes fit" && fail "$1x$2: a note, but all fits: $screen"
  fi
}
# finish HOW STATUS: ends the program by HOW (C-c, or a signal's name) and checks the end.
finish() {
  if [ "$1" = C-c ]; then
    tm send-keys -t w C-c
  else
    local child
    child=$(pgrep -P "$(pane '#{pane_pid}')")
    kill -s "$1" "$child"
  fi
  for _ in $(seq 100); do
    [ -s "$work/status" ] && break
    sleep 0.05
  done
  [ "$(cat "$work/status" 2>/dev/null)" = "$2" ] ||
    fail "$1: status $(cat "$work/status" 2>/dev/null), not $2"
  for _ in $(seq 40); do
    [ "$(pane '#{cursor_flag}')" = 1 ] && break
    sleep 0.05
  done
  [ "$(pane '#{cursor_flag}')" = 1 ] || fail "$1: the cursor was left hidden"
}

start 40 8
check 40 8 4 cut
tm resize-window -t w -x 100 -y 30
settle
check 100 30 16 whole
tm resize-window -t w -x 60 -y 12
settle
check 60 12 8 cut
finish TERM 143

start 30 20
check 30 20 4 cut
finish HUP 129

start 100 30
check 100 30 16 whole
finish C-c 0

[ "$failures" = 0 ] || exit 1
echo "watch-tmux: every check passed"
