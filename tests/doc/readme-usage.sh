#!/usr/bin/env bash
# The command block under "## korvane-cli" in README.md is the program's short usage, word
# for word, and that usage tells of everything --help declares: each global option, each
# command with its summary, and each command's options in its synopsis. After a change of
# the commands, paste what `korvane-cli` alone prints (its first line aside) into README.md.
# Usage: readme-usage.sh KORVANE-CLI README.md
set -euo pipefail
cli=$1
readme=$2
fail() {
  echo "readme-usage: $*" >&2
  exit 1
}
block=$(awk '/^## korvane-cli$/ { section = 1; next }
  section && /^```/ { if (inside) exit; inside = 1; next }
  inside { print }' "$readme")
[ -n "$block" ] || fail "$readme has no command block under ## korvane-cli"
usage=$("$cli" 2>&1 | tail -n +2 || true)
[ "$block" = "$usage" ] || fail "the command block of $readme is not the short usage; it should read
$usage"

help=$("$cli" --help)
options() { { grep -o -- '--[a-z][a-z-]*' || true; } | { grep -vx -- '--help\|--version' || true; } | sort -u; }
# The global options: the help's lines before its commands, against the usage's head.
head=$(awk '/^  [a-z]/ { exit } { print }' <<<"$usage")
missing=$(comm -23 <(awk '/^Commands:/ { exit } { print }' <<<"$help" | options) <(options <<<"$head"))
[ -z "$missing" ] || fail "the usage's head lacks the global options" $missing
commands=$(awk '/^Commands:/ { on = 1; next } on && /^[a-z]+$/ { print }' <<<"$help")
[ -n "$commands" ] || fail "no commands found in --help"
for command in $commands; do
  rows=$(grep -E "^  $command( |$)" <<<"$usage") || fail "the usage lacks the command $command"
  summary=$(awk -v c="$command" '$0 == c { getline; sub(/^ +/, ""); print; exit }' <<<"$help")
  grep -qF -- "$summary" <<<"$rows" || fail "the usage's $command does not say: $summary"
  declared=$("$cli" "$command" --help | options)
  shown=$(options <<<"$rows")
  [ "$declared" = "$shown" ] || fail "$command declares the options" $declared "but its usage shows" $shown
done
echo "readme-usage: the README's command block is the usage, and the usage the help"
