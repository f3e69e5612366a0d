#!/bin/sh
# Runs a Windows program of the test build under Wine: in the prefix of the test run (WINEPREFIX,
# set by CTest), without Wine's diagnostics or install prompts, without a display, and with the
# language VORLIX_WINE_LOCALE (zh_CN.UTF-8 when unset), so that a test can run on a Windows whose
# code page is not 936.
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export LANG="${VORLIX_WINE_LOCALE:-zh_CN.UTF-8}" LC_ALL="${VORLIX_WINE_LOCALE:-zh_CN.UTF-8}"
unset DISPLAY WAYLAND_DISPLAY
exec sh "$(dirname "$0")/wine_loader.sh" "$@"
