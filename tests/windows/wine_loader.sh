#!/bin/sh
# Starts a Windows program under Wine: a 64-bit one (PE32+) with Wine's 64-bit loader itself where it
# is installed, so that a 32-bit loader that cannot run on this kernel never stands in its way.
# Usage: wine_loader.sh <program> [arguments...]
pe=$(od -An -tu4 -j60 -N4 "$1" 2>/dev/null | tr -d ' ')
magic=$(od -An -tx2 -j$((${pe:-0} + 24)) -N2 "$1" 2>/dev/null | tr -d ' ')
if [ "$magic" = 020b ] && [ -x /usr/lib/wine/wine64 ]; then
    exec /usr/lib/wine/wine64 "$@"
fi
exec wine "$@"
