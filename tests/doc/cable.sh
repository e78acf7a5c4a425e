#!/usr/bin/env bash
# The cable's wiring in the documents is still the table the programs use: each copy is
# what korvane_cable_doc prints from it (README.md, INSTALL.txt, the manual pages' section,
# doc/cable.svg). After a change of platform/CablePins.h, print them again:
#   korvane_cable_doc svg > doc/cable.svg; korvane_cable_doc roff > packaging/man/cable.roff
# and paste the md and txt forms into README.md and packaging/windows/INSTALL.txt.
# Usage: cable.sh KORVANE_CABLE_DOC SOURCE-DIR
set -euo pipefail
tool=$1
src=$2
fail() {
  echo "cable: $*" >&2
  exit 1
}
contains() {
  local form=$1 file=$2 expected
  expected=$("$tool" "$form")
  # The table as consecutive lines of the file.
  awk -v want="$expected" 'BEGIN { n = split(want, w, "\n") }
    { line[NR] = $0 }
    END {
      for (i = 1; i + n - 1 <= NR; i++) {
        ok = 1
        for (j = 1; j <= n && ok; j++) ok = line[i + j - 1] == w[j]
        if (ok) exit 0
      }
      exit 1
    }' "$file" || fail "$file does not hold the $form table of the cable: it should read
$expected"
}
contains md "$src/README.md"
contains txt "$src/packaging/windows/INSTALL.txt"
cmp -s <("$tool" roff) "$src/packaging/man/cable.roff" || fail "packaging/man/cable.roff differs from the table"
cmp -s <("$tool" svg) "$src/doc/cable.svg" || fail "doc/cable.svg differs from the table"
grep -q 'data-out: pin 2 (D0)' "$src/doc/cable.svg" || fail "the picture does not name data-out's pin"
echo "cable: the documents agree with the table"
