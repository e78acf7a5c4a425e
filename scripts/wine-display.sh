#!/usr/bin/env bash
# Sourced by the scripts that open the programs' windows under a private X display, the
# Windows programs under wine among them.
#
#   wait_for SECONDS COMMAND...   runs COMMAND ten times a second until it succeeds, for at
#                                 most SECONDS; fails if it never did.
wait_for() {
  local tries=$(($1 * 10))
  shift
  for ((i = 0; i < tries; i++)); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}

#   private_display DIR   starts an Xvfb that picks a free display itself, exports
#                         DISPLAY, sets XVFB_PID (DIR keeps its log) and waits until the
#                         display answers; the caller stops it.
private_display() {
  local dir=$1
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$dir/display" 2>"$dir/xvfb.log" &
  # Read by the callers, which stop it.
  # shellcheck disable=SC2034
  XVFB_PID=$!
  wait_for 10 test -s "$dir/display" || { echo "Xvfb did not start" >&2; return 1; }
  DISPLAY=":$(head -n1 "$dir/display")"
  export DISPLAY
  wait_for 10 xdpyinfo >/dev/null 2>&1 || { echo "display $DISPLAY does not answer" >&2; return 1; }
}

#   wine_prefix DIR [TEMPLATE]   makes DIR a private wine prefix (WINEPREFIX) made for looking
# at windows: with no window manager, wine's X11 driver is told to draw the captions itself
# (unmanaged windows, which also close at once), and wine's own fonts are put into the
# prefix, so that "MS Sans Serif" is found and "Microsoft Sans Serif", which a Windows
# machine has, stands in for by it. With TEMPLATE, a fresh prefix whose wine server has
# ended, DIR starts as a copy of it: a copy takes a second or two, wineboot ten or more.
# Without it, wineboot makes one of WINEARCH (win32, or win64 with WoW64). A program that
# faults ends with the debugger's report on standard error, never a crash dialog.
wine_prefix() {
  export WINEPREFIX=$1
  local template=${2:-}
  export WINEDEBUG=${WINEDEBUG:--all}
  export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
  # Made once; a prefix that is ready is used as it is.
  [ -f "$WINEPREFIX/.korvane-window" ] && return 0
  mkdir -p "$WINEPREFIX"
  if [ -n "$template" ]; then
    cp -a "$template/." "$WINEPREFIX/"
  else
    wineboot -i >/dev/null 2>&1
  fi
  wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
  wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f \
    >/dev/null 2>&1
  wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v 'Microsoft Sans Serif' \
    /d 'MS Sans Serif' /f >/dev/null 2>&1
  local fonts=/usr/share/wine/fonts
  if [ -d "$fonts" ]; then
    cp -n "$fonts"/* "$WINEPREFIX/drive_c/windows/Fonts/" 2>/dev/null || true
  fi
  wineserver -w
  touch "$WINEPREFIX/.korvane-window"
}
