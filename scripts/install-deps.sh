#!/usr/bin/env bash
# Installs on Debian 12 what the project needs, and nothing when all is there.
#   install-deps.sh --run   what building and running the programs needs (scripts/run.sh)
#   install-deps.sh         that and everything the tests, CI and the packages use
set -euo pipefail

run_packages=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev libgl-dev libcli11-dev
  # the window's platform plugins (only recommended by Qt's libraries) and the font it names
  qt6-qpa-plugins fonts-dejavu-core
)

test_packages=(
  # a second sans-serif family, which the window must not let change its look
  fonts-urw-base35
  libgtest-dev libgmock-dev libbenchmark-dev zlib1g-dev
  xvfb xdotool x11-utils imagemagick
  # fuzzing and the sanitizers' leak checks with clang
  clang libclang-rt-14-dev
  # the Windows build, cross-compiled and run under wine (32-bit: wine32)
  g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine wine64 wine32:i386
  # wine's own fonts, for looking at the window on Windows: "MS Sans Serif", the captions
  fonts-wine
  # real readers and writers the tests check against
  sigrok-cli gcc-m68k-linux-gnu binutils-m68k-linux-gnu
  # the client of korvane-cli gdbserver
  gdb-multiarch
  # a real terminal for watch, with panes of any size
  tmux
  # packaging and its checks; git gives the packages' time stamp (the last commit)
  git dpkg-dev fakeroot file lintian desktop-file-utils appstream man-db groff-base unzip
  # the bash completion's test
  bash-completion
  # the linters CI runs (scripts/lint.sh)
  clang-format shellcheck
)

case "${1:-}" in
  --run) packages=("${run_packages[@]}") ;;
  "" | --all) packages=("${run_packages[@]}" "${test_packages[@]}") ;;
  *)
    echo "usage: install-deps.sh [--run | --all]" >&2
    exit 64
    ;;
esac

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
echo "Installing: ${missing[*]}" >&2
# wine32 is an i386 package.
if [[ " ${missing[*]} " == *":i386 "* ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
  $sudo dpkg --add-architecture i386
fi
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
