#!/usr/bin/env bash
# Each folder includes only what its layer may see: the link the port and the clock and the
# C++ library, the operations no toolkit, the window the dialog layer's neutral face alone,
# and no product folder the tests' support. A folder's row names the folders it may include
# from (and, for a few, the files); a new folder needs its row.
# Usage: layers.sh SOURCE-DIR
set -euo pipefail
src=$1
cd "$src"
failed=0
fail() {
  echo "layers: $*" >&2
  failed=1
}
# folder | project includes allowed (a folder/ or a file) | system includes refused (regex)
rules=(
  "link|link/ platform/PortIo.h platform/Tick.h platform/LptPorts.h|[./]"
  "ops|ops/ link/ platform/|^Q|^windows\.h$"
  "sim|sim/ link/ platform/|^Q"
  "program|program/ link/Cable.h|^Q|^windows\.h$"
  "res|res/ platform/DialogTemplate.h|."
  "platform|platform/|^$"
  "cli|cli/ ops/ link/ platform/ sim/ program/|^Q"
  "console|console/ ops/ link/ res/ platform/|^Q|^windows\.h$"
)
for rule in "${rules[@]}"; do
  IFS='|' read -r folder allowed refused <<<"$rule"
  [ -d "$folder" ] || fail "no folder $folder/"
  while IFS= read -r hit; do
    file=${hit%%:*}
    include=${hit#*:}
    if [[ $include =~ ^#include\ \"([^\"]+)\" ]]; then
      name=${BASH_REMATCH[1]}
      ok=0
      for a in $allowed; do
        case $name in "$a" | "$a"*) [[ $a == */ || $name == "$a" ]] && ok=1 ;; esac
      done
      # Above the platform, the dialog layer is seen only through its toolkit-neutral header.
      [[ $folder != platform && ($name == platform/qt/* || $name == platform/win32/*) ]] && ok=0
      [[ $name == tests/* ]] && ok=0
      [ $ok = 1 ] || fail "$file includes $name, outside what $folder/ may see"
    elif [[ $include =~ ^#include\ \<([^\>]+)\> ]]; then
      name=${BASH_REMATCH[1]}
      [[ -n $refused && $name =~ $refused ]] && fail "$file includes <$name>, which $folder/ may not see"
    fi
  done < <(grep -rHo '^#include [<"][^>"]*[>"]' "$folder" --include='*.cpp' --include='*.h' --include='*.c')
done
[ $failed = 0 ] && echo "layers: every folder includes only what its layer may see"
exit $failed
