#!/bin/sh
# Runs a Windows program of the test build where windows can be seen: on a virtual X display
# (Xvfb), in a Wine prefix of its own (the run's prefix has no display), whose windows Wine frames
# itself, whose Chinese captions are drawn with the installed CJK font, and which trusts the fake
# platform's CA (a CA file of "-" trusts nothing more), at the scale VORLIX_WINE_DPI gives (96, 100 %,
# when unset).
# Usage: x11_run.sh <prefix> <CA file> <trust helper> <program> [arguments...]
set -eu
prefix=$1 ca=$2 trust=$3
shift 3
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export LANG=zh_CN.UTF-8 LC_ALL=zh_CN.UTF-8
exec xvfb-run -a -s "-screen 0 1024x768x24" sh -c '
    ca=$1 trust=$2
    shift 2
    if [ ! -f "$WINEPREFIX/system.reg" ]; then wineboot -i >/dev/null 2>&1; fi
    wine reg add "HKCU\\Software\\Wine\\X11 Driver" /v Decorated /d N /f >/dev/null 2>&1
    wine reg add "HKLM\\Software\\Microsoft\\Windows NT\\CurrentVersion\\FontLink\\SystemLink" /v Tahoma \
        /t REG_MULTI_SZ /d "wqy-microhei.ttc,WenQuanYi Micro Hei" /f >/dev/null 2>&1
    wine reg add "HKCU\\Control Panel\\Desktop" /v LogPixels /t REG_DWORD /d "${VORLIX_WINE_DPI:-96}" /f >/dev/null 2>&1
    if [ "$ca" != - ]; then wine "$trust" "Z:$ca"; fi
    status=0
    wine "$@" || status=$?
    wineserver -k 2>/dev/null || true
    exit $status
' x11_run "$ca" "$trust" "$@"
