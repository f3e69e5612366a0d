#!/bin/sh
# Set-up of the Windows test run: the two fake platform servers outside Wine, then the Wine prefix
# (prepare_prefix.sh: made once, kept in the build tree, its wine server kept alive for the whole
# run):
#   trusted   on the build's ports, its CA trusted in the prefix's CurrentUser Root store;
#   stranger  on free ports, with a CA of its own that nobody trusts;
# and the test proxy (proxy.py) on free ports, which the proxy tests name in the user's settings.
# Each server's folder gets its routes, its log, its process group id (pid) and its ports (ports).
# Usage: run_start.sh <prefix> <server folder> <tests folder> <CA file> <http port> <https port> <trust helper>
set -eu
prefix=$1 servers=$2 tests=$3 ca=$4 http_port=$5 https_port=$6 trust=$7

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
        if grep -qE '^[a-z]+ [0-9]+ [a-z]+ [0-9]+( [a-z]+ [0-9]+)?$' "$dir/ports.line" 2>/dev/null; then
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
wait_for_server trusted
wait_for_server stranger
wait_for_server proxy
# The trusted server has made its CA by now.
sh "$(dirname "$0")/prepare_prefix.sh" "$prefix" "$ca" "$trust" "$servers/trust.log"
