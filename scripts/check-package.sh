#!/usr/bin/env bash
# Makes the packages and checks them with the programs that read such files: lintian on the
# two .debs, desktop-file-validate on the menu entries, appstreamcli on the metainfo, man on
# the pages, ImageMagick on the icons, bash on the completion; the licence notices of the
# code compiled in; a second build from nothing must give the same bytes; then installs into
# a scratch DESTDIR and runs from there.
#   --apt  also installs the .debs with apt on this machine (korvane-cli alone first) and
#          purges them again, checking that nothing of them is left (root; refuses when
#          either is installed already)
set -euo pipefail
cd "$(dirname "$0")/.."
apt_check=0
[ "${1:-}" = --apt ] && apt_check=1

fail() {
  echo "check-package: $*" >&2
  exit 1
}

bash scripts/package.sh

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/package/CMakeCache.txt)
all=(build/package/*.deb)
arch=$(dpkg --print-architecture)
cli_deb=build/package/korvane-cli_${version}-1_$arch.deb
deb=build/package/korvane_${version}-1_$arch.deb
[ "${all[*]}" = "$cli_deb $deb" ] || fail "expected $cli_deb and $deb, found: ${all[*]}"
for d in "$cli_deb" "$deb"; do
  [ "$(dpkg-deb -f "$d" Version)" = "$version-1" ] || fail "$d is not version $version-1"
  [ -n "$(dpkg-deb -f "$d" Homepage)" ] || fail "$d has no Homepage"
  echo "check-package: $d, $(stat -c %s "$d") bytes; Depends: $(dpkg-deb -f "$d" Depends)"
done
# The command line stands alone on a headless machine: the C and C++ runtimes, nothing of Qt.
cli_depends=$(dpkg-deb -f "$cli_deb" Depends | tr -d ' ' | tr ',' '\n' | sed 's/(.*//' | sort | tr '\n' ' ')
[ "$cli_depends" = "libc6 libgcc-s1 libstdc++6 " ] || fail "korvane-cli depends on: $cli_depends"
dpkg-deb -f "$deb" Depends | grep -q "^korvane-cli (= $version-1)," || fail "korvane does not depend on korvane-cli"

# Errors and warnings fail; the few kept are overridden in packaging/debian/lintian-overrides-*,
# each with its reason.
lintian --fail-on error,warning --info --pedantic "$cli_deb" "$deb"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# The same commit built again from nothing gives the same bytes.
mkdir "$scratch/first"
cp "$cli_deb" "$deb" "$scratch/first/"
rm -rf build/package
SOURCE_DATE_EPOCH=$(git log -1 --format=%ct) cmake --preset package >/dev/null
SOURCE_DATE_EPOCH=$(git log -1 --format=%ct) cmake --build --preset package >/dev/null
SOURCE_DATE_EPOCH=$(git log -1 --format=%ct) cpack --preset deb >/dev/null
for d in "$cli_deb" "$deb"; do
  cmp "$scratch/first/$(basename "$d")" "$d" || fail "a second build of $(basename "$d") differs"
done
echo "check-package: a second build gave the same bytes"

dpkg-deb -x "$cli_deb" "$scratch/deb"
dpkg-deb -x "$deb" "$scratch/deb"
root=$scratch/deb/usr

# Each package names the code of others compiled into it, with its notice.
for package in korvane-cli korvane; do
  copyright=$root/share/doc/$package/copyright
  [ -f "$copyright" ] || fail "$package has no copyright file"
  [ -f "$root/share/doc/$package/changelog.Debian.gz" ] || fail "$package has no changelog"
  grep -q "^Files: CLI11/" "$copyright" || fail "$package: the copyright file does not name CLI11"
  grep -q "University of Cincinnati" "$copyright" || fail "$package: no CLI11 copyright line"
  grep -q "Redistributions in binary form must reproduce" "$copyright" ||
    fail "$package: no BSD-3-clause text for CLI11"
  grep -q "winpthreads" "$copyright" || fail "$package: the copyright file does not name winpthreads"
done
[ -f "$root/share/doc/korvane-cli/protocol.md" ] || fail "korvane-cli lacks protocol.md"
[ -f "$root/share/bash-completion/completions/korvane-cli" ] || fail "korvane-cli lacks its completion"
bash -n "$root/share/bash-completion/completions/korvane-cli" || fail "the completion does not parse"

desktops=("$root"/share/applications/*.desktop)
[ ${#desktops[@]} -eq 2 ] || fail "expected two menu entries, found: ${desktops[*]}"
desktop-file-validate "${desktops[@]}"
for d in "${desktops[@]}"; do
  grep -qx 'Categories=Development;Electronics;' "$d" || fail "$d: wrong Categories"
  exec=$(sed -n 's/^Exec=//p' "$d")
  [ -x "$root/bin/$exec" ] || fail "$d: Exec=$exec is not in the package"
  icon=$(sed -n 's/^Icon=//p' "$d")
  [ -f "$root/share/icons/hicolor/48x48/apps/$icon.png" ] || fail "$d: no 48x48 icon $icon"
done
appstreamcli validate --no-net "$root"/share/metainfo/*.metainfo.xml
grep -q "<release version=\"$version\"" "$root"/share/metainfo/*.metainfo.xml ||
  fail "the metainfo does not name release $version"

# Every icon size shows the window's icon pixel for pixel, transparency included: the XPM
# data of the program, read by ImageMagick, against each PNG sampled back down.
awk '/kIcon128\[\] = \{/ { on = 1; print "static char *icon[] = {"; next }
     on { print } on && /\};/ { exit }' res/Icons.cpp >"$scratch/icon.xpm"
for size in 16 32 48 64 128 256; do
  png=$root/share/icons/hicolor/${size}x$size/apps/org.korvane.Korvane.png
  [ "$(identify -format '%wx%h' "$png")" = "${size}x$size" ] || fail "$png is not ${size}x$size"
  convert "$png" -sample 16x16 "$scratch/sampled.png"
  differ=$(compare -metric AE "$scratch/icon.xpm" "$scratch/sampled.png" null: 2>&1) || true
  [ "$differ" = 0 ] || fail "$png differs from the program's icon in $differ pixels"
done

for page in korvane korvane-cli korvane-sim; do
  file=$root/share/man/man1/$page.1.gz
  [ -e "$file" ] || fail "no manual page $page.1.gz"
  warnings=$(MANWIDTH=80 man --warnings -l "$file" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "man warns on $page.1: $warnings"
done
page=$(MANWIDTH=80 man -l "$root/share/man/man1/korvane-cli.1.gz" 2>/dev/null)
for section in NAME SYNOPSIS DESCRIPTION OPTIONS COMMANDS "EXIT STATUS" EXAMPLES CABLE "PORT ACCESS" FILES \
  COPYRIGHT "SEE ALSO"; do
  grep -qx "$section" <<<"$page" || fail "korvane-cli.1 lacks the section $section"
done
grep -q "sudo adduser \$USER lp" <<<"$page" || fail "korvane-cli.1 does not tell of the group lp"
grep -q "blacklist lp" <<<"$page" || fail "korvane-cli.1 does not tell how to keep lp from loading"
grep -q "protocol.md" <<<"$page" || fail "korvane-cli.1 does not point to the protocol"
grep -q "korvane-cli $version" <<<"$page" || fail "korvane-cli.1 is not of version $version"
# Every line of the help is in the page (headings aside, which the page spells its own way),
# so nothing of a command, an option, a region or a status was lost on the way.
cli=build/package/bin/korvane-cli
[ "$("$cli" --version)" = "korvane-cli $version" ] || fail "korvane-cli --version is not $version"
# A line of the page may also break after a word's own hyphen ("comma-" / "separated").
flat() { sed -z 's/-\n[[:space:]]*/-/g' | tr -s ' \t\n' '   ' | sed 's/, /,/g; s/^ //; s/ $//'; }
flat_page=$(MANWIDTH=80 man -E ascii --nh --nj -l "$root/share/man/man1/korvane-cli.1.gz" 2>/dev/null | flat)
while IFS= read -r line; do
  line=$(printf '%s' "$line" | flat)
  case "$flat_page" in *"$line"*) ;; *) fail "korvane-cli.1 lacks this line of --help: $line" ;; esac
done < <("$cli" --help | grep -Ev '^ *[A-Za-z ]+:$|^ *$' | sed 's/^Usage://')

# A plain install into a scratch prefix runs from there.
DESTDIR=$scratch/stage cmake --install build/package --prefix /opt/korvane >/dev/null
stage=$scratch/stage/opt/korvane
for f in bin/korvane bin/korvane-sim bin/korvane-cli share/doc/korvane-cli/README.md \
  share/doc/korvane-cli/protocol.md share/doc/korvane-cli/LICENSE share/man/man1/korvane-cli.1.gz \
  share/bash-completion/completions/korvane-cli share/metainfo/org.korvane.Korvane.metainfo.xml; do
  [ -e "$stage/$f" ] || fail "cmake --install left out $f"
done
for package in korvane-cli korvane; do
  [ ! -e "$stage/share/doc/$package/copyright" ] || fail "a plain install carries the Debian copyright file"
done
out=$("$stage/bin/korvane-cli" --sim peek 100000 --width 32)
[ "$out" = 10111213 ] || fail "korvane-cli from the install printed '$out', not 10111213"

# The Windows zip, where the Windows build is set up: the programs and the texts, no DLL,
# Windows line ends, and korvane-cli running from the unpacked folder under wine.
if cmake --list-presets=package 2>/dev/null | grep -q '"zip-i686"'; then
  zips=(build/package-win-i686/korvane-*.zip)
  [ ${#zips[@]} -eq 1 ] && [ -f "${zips[0]}" ] || fail "expected one zip, found: ${zips[*]}"
  zip=${zips[0]}
  echo "check-package: $zip, $(stat -c %s "$zip") bytes"
  unzip -q "$zip" -d "$scratch/zip"
  folder=("$scratch"/zip/*)
  [ ${#folder[@]} -eq 1 ] && [ -d "${folder[0]}" ] || fail "$zip holds more than one folder"
  listing=$(cd "${folder[0]}" && find . -type f | sort | tr '\n' ' ')
  expected="./INSTALL.txt ./LICENSE.txt ./PROTOCOL.txt ./README.txt ./THIRD-PARTY.txt ./korvane-cli.exe ./korvane-sim.exe ./korvane.exe "
  [ "$listing" = "$expected" ] || fail "$zip holds: $listing"
  notices=${folder[0]}/THIRD-PARTY.txt
  grep -q "^CLI11 " "$notices" && grep -q "University of Cincinnati" "$notices" ||
    fail "THIRD-PARTY.txt lacks the notice of CLI11"
  grep -q "^winpthreads " "$notices" && grep -q "Copyright (c) 2011-2016 mingw-w64 project" "$notices" ||
    fail "THIRD-PARTY.txt lacks the notice of winpthreads"
  grep -q "Lockless Inc" "$notices" || fail "THIRD-PARTY.txt lacks the notice of pthread.h"
  # The Windows README is for Windows: no apt, no sudo.
  ! grep -Eq '\b(apt|sudo)\b' "${folder[0]}/README.txt" || fail "README.txt tells of apt or sudo"
  for text in README LICENSE INSTALL PROTOCOL THIRD-PARTY; do
    file=${folder[0]}/$text.txt
    [ "$(grep -c $'\r$' "$file")" = "$(wc -l <"$file")" ] || fail "$text.txt has lines without CR LF"
  done
  for exe in "${folder[0]}"/*.exe; do
    # Windows' own DLLs only: the C++ runtime is linked in, and the port DLL the user brings
    # is loaded at run time.
    foreign=$(i686-w64-mingw32-objdump -p "$exe" | sed -n 's/^\s*DLL Name: //p' |
      grep -Eiv '^(kernel32|user32|gdi32|comctl32|comdlg32|advapi32|shell32|ole32|ws2_32|msvcrt|ucrtbase|api-ms-win-.*)\.dll$' || true)
    [ -z "$foreign" ] || fail "$(basename "$exe") imports $foreign"
  done
  bash tests/win/pe-headers.sh i686-w64-mingw32-objdump "${folder[0]}"/*.exe ||
    fail "the programs' PE headers or resources"
  # On a wine prefix of its own, so that nothing of another wine setup counts: a 32-bit one,
  # as the programs are and as many a Windows with a parallel port is.
  export WINEPREFIX=$scratch/wine WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
  wineboot --init >/dev/null 2>&1 || fail "wineboot could not make a prefix"
  out=$(cd "${folder[0]}" && wine ./korvane-cli.exe --sim peek 100000 --width 32 | tr -d '\r') || true
  wineserver -k 2>/dev/null || true
  [ "$out" = 10111213 ] || fail "korvane-cli.exe from the zip printed '$out', not 10111213"
fi

if [ $apt_check = 1 ]; then
  [ "$(id -u)" -eq 0 ] || fail "--apt needs root"
  for package in korvane-cli korvane; do
    ! dpkg -s "$package" >/dev/null 2>&1 || fail "--apt: $package is installed already; not touching it"
  done
  find /usr /etc /opt -xdev 2>/dev/null | sort >"$scratch/before"
  cp "$cli_deb" "$deb" "$scratch/"
  # The command line alone first: it must not need the windows' package.
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$scratch/$(basename "$cli_deb")"
  ! dpkg -s korvane >/dev/null 2>&1 || fail "installing korvane-cli brought korvane"
  [ "$(korvane-cli --sim peek 100000 --width 32)" = 10111213 ] || fail "installed korvane-cli fails"
  [ "$(man -w korvane-cli)" = /usr/share/man/man1/korvane-cli.1.gz ] || fail "man korvane-cli not found"
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$scratch/$(basename "$deb")"
  dpkg -L korvane-cli korvane >"$scratch/files"
  [ "$(korvane --version)" = "korvane $version" ] || fail "installed korvane --version fails"
  korvane-sim --help | grep -q "^Usage: korvane-sim" || fail "installed korvane-sim --help fails"
  [ "$(man -w korvane-sim)" = /usr/share/man/man1/korvane.1.gz ] || fail "man korvane-sim not found"
  DEBIAN_FRONTEND=noninteractive apt-get remove --purge -y -qq korvane korvane-cli
  for package in korvane-cli korvane; do
    ! dpkg -s "$package" >/dev/null 2>&1 || fail "$package is still known to dpkg after the purge"
  done
  while read -r f; do
    [ -d "$f" ] || [ ! -e "$f" ] && [ ! -L "$f" ] || fail "the purge left $f"
  done <"$scratch/files"
  find /usr /etc /opt -xdev 2>/dev/null | sort >"$scratch/after"
  diff "$scratch/before" "$scratch/after" || fail "the install and purge changed the file system"
  echo "check-package: apt install and purge left nothing behind"
fi
echo "check-package: all checks passed"
