#!/bin/sh
# Clean-up of the Windows test run: the fake platform servers, the test proxy and the wine server end.
# Usage: run_stop.sh <prefix> <server folder>
prefix=$1 servers=$2
for name in trusted stranger proxy; do
    sh "$(dirname "$0")/stop_server.sh" "$servers/$name"
done
WINEPREFIX="$prefix" wineserver -k 2>/dev/null
exit 0
