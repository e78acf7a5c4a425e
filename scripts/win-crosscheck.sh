#!/usr/bin/env bash
# The Windows build against the Linux build, command by command: korvane-cli.exe under wine
# through the stand-in port DLL, and the same commands in-process on Linux
# (korvane-cli-wirelog), each saving the wire. Standard output, exit status, the files
# written and every byte the PC put on the data port must be the same; both may read the
# status port only.
#   scripts/win-crosscheck.sh [LINUX_BUILD] [WINDOWS_BUILD]
set -euo pipefail
cd "$(dirname "$0")/.."
linux=${1:-build/default}
windows=${2:-build/mingw-i686}
for f in "$linux/bin/korvane-cli" "$linux/bin/korvane-cli-wirelog" "$windows/bin/korvane-cli.exe" \
         "$windows/standin/standin-INPOUT32.dll" "$windows/wine-run"; do
  [ -e "$f" ] || { echo "win-crosscheck: $f is missing: build both first" >&2; exit 1; }
done

dir=$(mktemp -d)
# One wine server for all the commands below: each program would start one of its own.
"$windows/wine-run" --start
trap '"$windows/wine-run" --stop; rm -rf "$dir"' EXIT
mkdir "$dir/win" "$dir/linux"
cp "$windows/bin/korvane-cli.exe" "$dir/win/"
cp "$windows/standin/standin-INPOUT32.dll" "$dir/win/INPOUT32.dll"
head -c 65536 /dev/urandom >"$dir/upload.bin"
failures=0

# The data-port writes and which ports were read (how often depends on timing).
wire() { grep '^W' "$1"; grep '^R' "$1" | cut -d' ' -f1-2; }

# check NAME STATUS_VARIABLE ARGS...: FILE in ARGS stands for a file of each side's own.
check() {
  local name=$1 status=$2
  shift 2
  local linuxArgs=() winArgs=()
  for a in "$@"; do
    case $a in
      FILE) linuxArgs+=("$dir/linux/$name.bin"); winArgs+=("Z:$dir/win/$name.bin") ;;
      UPLOAD) linuxArgs+=("$dir/upload.bin"); winArgs+=("Z:$dir/upload.bin") ;;
      *) linuxArgs+=("$a"); winArgs+=("$a") ;;
    esac
  done
  local l=0 w=0
  KORVANE_STANDIN_STATUS=$status KORVANE_STANDIN_LOG="$dir/linux/$name.log" \
    "$linux/bin/korvane-cli-wirelog" "${linuxArgs[@]}" >"$dir/linux/$name.out" 2>/dev/null || l=$?
  KORVANE_STANDIN_STATUS=$status KORVANE_STANDIN_LOG="Z:$dir/win/$name.log" \
    "$windows/wine-run" "$dir/win/korvane-cli.exe" "${winArgs[@]}" >"$dir/win/$name.crlf" \
    2>/dev/null || w=$?
  # Windows text ends its lines in CR LF.
  tr -d '\r' <"$dir/win/$name.crlf" >"$dir/win/$name.out"
  local verdict=same
  [ "$l" -eq "$w" ] || verdict="exit status $l on Linux, $w on Windows"
  cmp -s "$dir/linux/$name.out" "$dir/win/$name.out" || verdict="standard output differs"
  cmp -s <(wire "$dir/linux/$name.log") <(wire "$dir/win/$name.log") || verdict="the wire differs"
  if [ -e "$dir/linux/$name.bin" ] || [ -e "$dir/win/$name.bin" ]; then
    cmp -s "$dir/linux/$name.bin" "$dir/win/$name.bin" || verdict="the files differ"
  fi
  if grep -qv '^W 0378 \|^R 0379 ' "$dir/win/$name.log"; then verdict="a port other than 0378/0379"; fi
  [ "$(head -n1 "$dir/win/$name.log")" = "W 0378 F7" ] || [ "$name" = lines ] ||
    [ "${name#pulse}" != "$name" ] || verdict="the first write is not the idle byte F7"
  printf '%-10s %-40s %s (%s writes)\n' "$name" "$*" "$verdict" "$(grep -c '^W' "$dir/win/$name.log")"
  [ "$verdict" = same ] || failures=$((failures + 1))
}

check peek   "" peek 100000 --width 32
check dump   "" dump 0 FFFF FILE
check upload "" upload 200000 UPLOAD --verify
check poke   "" poke 100000 BEEF --width 16
check exec   "" exec 100000
check lines  20 lines
check pulse0 7F pulse 0
check pulse1 7F pulse 1
check timeout 7F peek 0

# The in-program simulated console of both builds: the same bytes.
"$linux/bin/korvane-cli" --sim dump 0 FFFF "$dir/linux/sim.bin"
"$windows/wine-run" "$dir/win/korvane-cli.exe" --sim dump 0 FFFF "Z:$dir/win/sim.bin"
if cmp "$dir/linux/sim.bin" "$dir/win/sim.bin"; then echo "--sim dump 0 FFFF: same 65536 bytes"; else failures=$((failures + 1)); fi
peek=$("$windows/wine-run" "$dir/win/korvane-cli.exe" --sim peek 100000 --width 32 | tr -d '\r')
[ "$peek" = 10111213 ] && echo "--sim peek 100000 --width 32: $peek" || {
  echo "--sim peek printed '$peek'"; failures=$((failures + 1)); }

[ "$failures" -eq 0 ] || { echo "win-crosscheck: $failures difference(s)" >&2; exit 1; }
