#!/usr/bin/env bash
# Sourced by the scripts that open the Windows programs under a private X display.
#
#   private_display DIR   starts an Xvfb that picks a free display itself, exports
#                         DISPLAY and sets XVFB_PID (DIR keeps its log); the caller stops it.
private_display() {
  local dir=$1
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$dir/display" 2>"$dir/xvfb.log" &
  XVFB_PID=$!
  for _ in $(seq 100); do [ -s "$dir/display" ] && break; sleep 0.1; done
  [ -s "$dir/display" ] || { echo "Xvfb did not start" >&2; return 1; }
  export DISPLAY=":$(head -n1 "$dir/display")"
}

#   wine_prefix DIR       makes DIR a private wine prefix (WINEPREFIX) made for looking at windows: with no window
# manager, wine's X11 driver is told to draw the captions itself (unmanaged windows, which
# also close at once), and wine's own fonts are put into the prefix, so that "MS Sans
# Serif" is found and "Microsoft Sans Serif", which a Windows machine has, stands in for
# by it.
wine_prefix() {
  export WINEPREFIX=$1
  export WINEDEBUG=${WINEDEBUG:--all}
  export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
  # Made once; a prefix that is ready is used as it is.
  [ -f "$WINEPREFIX/.korvane-window" ] && return 0
  mkdir -p "$WINEPREFIX"
  wineboot -i >/dev/null 2>&1
  wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
  wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v 'Microsoft Sans Serif' \
    /d 'MS Sans Serif' /f >/dev/null 2>&1
  local fonts=/usr/share/wine/fonts
  if [ -d "$fonts" ]; then
    cp -n "$fonts"/* "$WINEPREFIX/drive_c/windows/Fonts/" 2>/dev/null || true
  fi
  wineserver -w
  touch "$WINEPREFIX/.korvane-window"
}
