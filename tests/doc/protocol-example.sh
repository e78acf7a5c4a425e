#!/usr/bin/env bash
# The worked example of doc/protocol.md is what korvane-cli really puts on the wire: each
# diagram after a "trace-diagram: COMMAND" mark is drawn again from a fresh --trace of that
# command on the simulated console and must be the same, line for line.
# Usage: protocol-example.sh KORVANE-CLI SOURCE-DIR
set -euo pipefail
cli=$1
src=$2
doc=$src/doc/protocol.md
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "protocol-example: $*" >&2
  exit 1
}

found=0
while IFS= read -r command; do
  found=$((found + 1))
  # The block: the fenced lines that follow the mark.
  awk -v mark="<!-- trace-diagram: $command -->" '
    $0 == mark { on = 1; next }
    on == 1 && /^```/ { on = 2; next }
    on == 2 && /^```/ { exit }
    on == 2 { print }' "$doc" >"$work/doc.txt"
  [ -s "$work/doc.txt" ] || fail "no diagram after the mark for '$command'"
  read -r -a words <<<"$command"
  "$cli" --sim --trace "$work/trace.vcd" "${words[@]}" >/dev/null
  columns=$(($(head -n2 "$work/doc.txt" | tail -n1 | sed 's/^.\{24\}//' | wc -m) / 3))
  awk -v columns="$columns" -f "$src/doc/trace-diagram.awk" "$work/trace.vcd" >"$work/trace.txt"
  diff -u "$work/doc.txt" "$work/trace.txt" ||
    fail "the diagram for '$command' differs from a trace of it (above: - the document, + the trace)"
done < <(sed -n 's/^<!-- trace-diagram: \(.*\) -->$/\1/p' "$doc")
[ "$found" -gt 0 ] || fail "$doc has no trace-diagram mark"
echo "protocol-example: $found diagram(s) match their traces"
