#!/bin/sh
# Stops the fake platform server (or the test proxy) of a folder that run_start.sh started: its process group, and only
# when the recorded process still is that server (a stale number may name another process by now).
# Usage: stop_server.sh <server folder>
dir=$1
[ -f "$dir/pid" ] || exit 0
pid=$(cat "$dir/pid")
if tr '\0' ' ' < "/proc/$pid/cmdline" 2>/dev/null | grep -qF -- "$dir/requests.log"; then
    kill -- "-$pid" 2>/dev/null
fi
rm -f "$dir/pid"
