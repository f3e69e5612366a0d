#!/bin/sh
# Set-up of the Windows test run: the Wine prefix (made once, kept in the build tree), one wine
# server kept alive for the whole run, and the two fake platform servers outside Wine:
#   trusted   on the build's ports, its CA trusted in the prefix's CurrentUser Root store;
#   stranger  on free ports, with a CA of its own that nobody trusts;
# and the test proxy (proxy.py) on free ports, which the proxy tests name in the user's settings.
# Each server's folder gets its routes, its log, its process group id (pid) and its ports (ports).
# Usage: run_start.sh <prefix> <server folder> <tests folder> <CA file> <http port> <https port> <trust helper>
set -eu
prefix=$1 servers=$2 tests=$3 ca=$4 http_port=$5 https_port=$6 trust=$7
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY

start_server() {  # name CA http-port https-port
    dir=$servers/$1
    mkdir -p "$dir"
    sh "$(dirname "$0")/stop_server.sh" "$dir"
    echo '{}' > "$dir/routes.json"
    : > "$dir/requests.log"
    rm -f "$dir/ports" "$dir/ports.line"
    # Its own process group, so that the stop kills the server and what feeds its input together.
    setsid sh -c 'tail -f /dev/null | exec python3 -I -S "$@"' server "$tests/fake_platform/server.py" \
        --http-port "$3" --https-port "$4" --https-name localhost --routes "$dir/routes.json" \
        --log "$dir/requests.log" --ca "$2" --fixtures "$tests/fixtures/" \
        < /dev/null > "$dir/ports.line" 2> "$dir/errors" &
    echo $! > "$dir/pid"
}

start_proxy() {
    dir=$servers/proxy
    mkdir -p "$dir"
    sh "$(dirname "$0")/stop_server.sh" "$dir"
    : > "$dir/requests.log"
    rm -f "$dir/ports" "$dir/ports.line"
    setsid sh -c 'tail -f /dev/null | exec python3 -I -S "$@"' proxy "$tests/fake_platform/proxy.py" \
        --log "$dir/requests.log" < /dev/null > "$dir/ports.line" 2> "$dir/errors" &
    echo $! > "$dir/pid"
}

wait_for_server() {  # name
    dir=$servers/$1
    for _ in $(seq 300); do
        if grep -q '^[a-z]* [0-9]* [a-z]* [0-9]*$' "$dir/ports.line" 2>/dev/null; then
            mv "$dir/ports.line" "$dir/ports"
            return 0
        fi
        sleep 0.1
    done
    echo "the fake platform server $1 did not start:" >&2
    cat "$dir/errors" >&2
    return 1
}

start_server trusted "$ca" "$http_port" "$https_port"
start_server stranger "$servers/stranger-ca/ca.pem" 0 0
start_proxy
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
wait_for_server trusted
wait_for_server stranger
wait_for_server proxy
# Wine's own processes that this starts live as long as the wine server: they must not keep CTest's
# output open.
if ! sh "$(dirname "$0")/wine_loader.sh" "$trust" "Z:$ca" < /dev/null > "$servers/trust.log" 2>&1; then
    cat "$servers/trust.log" >&2
    exit 1
fi
