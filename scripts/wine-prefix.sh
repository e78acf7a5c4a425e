#!/usr/bin/env bash
# Sourced by the scripts that open the Windows programs under a private X display:
#   source scripts/wine-prefix.sh; wine_prefix DIR
# makes DIR a private wine prefix (WINEPREFIX) made for looking at windows: with no window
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
