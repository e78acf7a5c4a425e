#!/usr/bin/env bash
# The Windows programs as Windows sees them, from their PE headers (objdump -p): subsystem
# version 6.0, so that Windows XP refuses them with its own message, and the resources
# Explorer and the loader read: icon 128 with its images, a version and the manifest (1).
# Usage: tests/win/pe-headers.sh OBJDUMP PROGRAM.exe...
set -euo pipefail
objdump=${1:?usage: pe-headers.sh OBJDUMP PROGRAM.exe...}
shift
failed=0
for exe in "$@"; do
  name=$(basename "$exe")
  headers=$("$objdump" -p "$exe")
  problems=()
  grep -Eq '^MajorSubsystemVersion\s+6$' <<<"$headers" &&
    grep -Eq '^MinorSubsystemVersion\s+0$' <<<"$headers" || problems+=("subsystem version not 6.0")
  # The resource directory: types at the first level, names below them.
  resources=$(sed -n '/^The .rsrc Resource Directory section/,$p' <<<"$headers")
  type_of() { grep -Eq "^[0-9a-f]+   Entry: ID: 0x$1," <<<"$resources"; }
  type_of 000003 || problems+=("no icon images")
  type_of 000010 || problems+=("no version")
  # The first name under a type is on the line after it.
  name_under() {
    grep -A2 -E "^[0-9a-f]+   Entry: ID: 0x$1," <<<"$resources" |
      grep -Eq "^[0-9a-f]+     Entry: ID: 0x$2,"
  }
  name_under 00000e 000080 || problems+=("no icon 128")
  name_under 000018 000001 || problems+=("no manifest 1")
  if [ ${#problems[@]} -eq 0 ]; then
    echo "pe-headers: $name: subsystem 6.0, icon 128, version, manifest"
  else
    echo "pe-headers: $name: ${problems[*]}" >&2
    failed=1
  fi
done
exit "$failed"
