#!/bin/sh
# A Wine prefix that runs the Windows build headless (made once, kept): Wine's null display driver,
# one wine server kept alive until `wineserver -k`, and the fake platform's CA trusted in the current
# user's Root store. The trust helper's output goes to the log file.
# Usage: prepare_prefix.sh <prefix> <CA file> <trust helper> <log file>
set -eu
prefix=$1 ca=$2 trust=$3 log=$4
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
# The server first (it needs the prefix folder), so that the prefix is made under it; one left
# running for this prefix serves as well.
mkdir -p "$prefix"
wineserver -p < /dev/null > /dev/null 2>&1 || true
if [ ! -d "$prefix/drive_c" ]; then
    wineboot -i < /dev/null > /dev/null 2>&1
fi
# Windows without a display: Wine's null display driver, so that windows exist and work unseen. The
# wine server picks the driver when its desktop starts, so it starts afresh after the setting.
wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f < /dev/null > /dev/null 2>&1
wineserver -k 2>/dev/null || true
wineserver -p < /dev/null > /dev/null 2>&1
# Wine's own processes that this starts live as long as the wine server: they must not keep the
# caller's output open.
if ! sh "$(dirname "$0")/wine_loader.sh" "$trust" "Z:$ca" < /dev/null > "$log" 2>&1; then
    cat "$log" >&2
    exit 1
fi
