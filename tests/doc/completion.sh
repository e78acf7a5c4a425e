#!/usr/bin/env bash
# The bash completion of korvane-cli, through bash-completion's own machinery: commands,
# options, region names and files, and no command or option of the program left out.
# Usage: completion.sh KORVANE-CLI COMPLETION-FILE
set -uo pipefail
cli=$(realpath "$1")
file=$(realpath "$2")
fail() {
  echo "completion: $*" >&2
  exit 1
}
[ -r /usr/share/bash-completion/bash_completion ] || fail "bash-completion is not installed"
# shellcheck disable=SC1091
source /usr/share/bash-completion/bash_completion
# shellcheck disable=SC1090
source "$file"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
touch game.elf dump.bin
mkdir folder

# complete LINE: what Tab offers at the end of LINE, sorted, on one line.
complete_line() {
  local line=$1
  read -r -a COMP_WORDS <<<"$line"
  [[ $line == *" " ]] && COMP_WORDS+=("")
  COMP_WORDS[0]=$cli
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMP_LINE="$cli ${line#korvane-cli }"
  COMP_POINT=${#COMP_LINE}
  COMPREPLY=()
  _korvane_cli korvane-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ' | sed 's/ $//'
}

check() {
  local got
  got=$(complete_line "$1")
  [ "$got" = "$2" ] || fail "'$1': offered '$got', not '$2'"
}

check "korvane-cli " "dump exec gdbserver lines load peek poke pulse read regions upload watch"
check "korvane-cli --sim p" "peek poke pulse"
check "korvane-cli --si" "--sim --sim-faults --sim-image"
check "korvane-cli --sim dump w" "wram"
check "korvane-cli --sim dump p" "palette prom prom2"
check "korvane-cli dump 0 ff d" "dump.bin"
check "korvane-cli dump bios d" "dump.bin"
check "korvane-cli peek --width " "16 32 8"
check "korvane-cli --port /dev/parport1 peek w" "wram"
check "korvane-cli --trace t.vcd read b" "bios"
check "korvane-cli load g" "game.elf"
check "korvane-cli load --f" "--force --format"
check "korvane-cli upload 100000 f" "folder"
check "korvane-cli pulse " "0 1"
check "korvane-cli load --format " "elf ihex srec"
check "korvane-cli --sim gdbserver --map " "all regions"
check "korvane-cli gdbserver --p" "--persist --port"

# Every command and option of the program's help is offered somewhere.
help=$("$cli" --help)
commands=$(awk '/^Commands:/ { on = 1; next } on && /^[a-z]+$/ { print }' <<<"$help" | sort | tr '\n' ' ' | sed 's/ $//')
[ "$commands" = "$(complete_line "korvane-cli ")" ] || fail "the help's commands are: $commands"
while read -r option; do
  grep -q -- "$option\b" "$file" || fail "the completion never offers $option"
done < <(grep -o -- '--[a-z][a-z-]*' <<<"$help" | sort -u)
echo "completion: ok"
