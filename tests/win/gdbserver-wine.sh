#!/usr/bin/env bash
# korvane-cli.exe gdbserver under wine, with the Linux gdb-multiarch as its client: load,
# print, x and set var on the simulated console, the set var kept in the memory image.
#   gdbserver-wine.sh [--end-server] WINE PREFIX KORVANE-CLI.EXE GDB PROGRAM.ELF
# --end-server: the prefix's wine server is ended with the test, in a prefix whose server the
# test run does not keep for all its tests (a prefix made for windows: one left running, with
# the desktop it made without a display, would refuse the windows of the next test there).
set -euo pipefail
end_server=false
if [ "${1:-}" = --end-server ]; then
  end_server=true
  shift
fi
wine=$1 prefix=$2 exe=$3 gdb=$4 elf=$5
dir=$(mktemp -d)
stub=
cleanup() {
  [ -z "$stub" ] || kill "$stub" 2>/dev/null || true
  if $end_server; then WINEPREFIX=$prefix wineserver -k 2>/dev/null || true; fi
  rm -rf "$dir"
}
trap cleanup EXIT
fail() {
  echo "gdbserver-wine: $*" >&2
  echo "--- the stub said:" >&2
  cat "$dir/stub.err" >&2 || true
  exit 1
}

WINEPREFIX=$prefix WINEDEBUG=-all "$wine" "$exe" gdbserver --sim-image "Z:$dir/console.bin" \
  --listen 127.0.0.1:0 2>"$dir/stub.err" >/dev/null &
stub=$!
for _ in $(seq 1 300); do
  grep -q 'listening on' "$dir/stub.err" && break
  kill -0 "$stub" 2>/dev/null || fail "ended before listening"
  sleep 0.1
done
port=$(sed -n 's/.*listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$dir/stub.err")
[ -n "$port" ] || fail "no port after 30 s"

timeout 120 "$gdb" -nx -batch -ex "set architecture m68k" -ex "target remote 127.0.0.1:$port" \
  -ex load -ex "print player" -ex "x/4xb &buf" -ex "set var player.lives = 9" \
  -ex "print *(unsigned char *)0x1000000" -ex detach "$elf" >"$dir/gdb.out" 2>&1 ||
  fail "gdb failed: $(cat "$dir/gdb.out")"
# shellcheck disable=SC2016 # gdb's $1, not the shell's
for want in 'Start address 0x00000046' '$1 = {score = 1234, lives = 3, name = "KORV\000"}' \
    "$(printf '0x10000c <buf>:\t0x10\t0x21\t0x32\t0x43')" \
    'Cannot access memory at address 0x1000000'; do
  grep -qF -- "$want" "$dir/gdb.out" || fail "gdb did not print: $want; it printed: $(cat "$dir/gdb.out")"
done

# The stub ends on the detach and writes its image back.
for _ in $(seq 1 300); do kill -0 "$stub" 2>/dev/null || break; sleep 0.1; done
kill -0 "$stub" 2>/dev/null && fail "still running 30 s after the detach"
wait "$stub" || fail "exit status $?"
stub=
lives=$(od -A n -t x1 -j $((0x100004)) -N 2 "$dir/console.bin" | tr -d ' ')
[ "$lives" = 0009 ] || fail "player.lives in the image is $lives, not 0009"
echo "gdbserver under wine: load, print, x and set var served; set var kept in the image"
