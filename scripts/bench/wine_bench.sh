#!/usr/bin/env bash
# The benchmark's Windows side: the x86_64 build of vorlix_module_timer and the module libraries,
# aimed at the same fake platform ports and CA as the Linux bench tree (so that one origin and one
# network model serve both), and a Wine prefix in the Windows tree that trusts that CA.
#
#   wine_bench.sh start LINUX_TREE WINDOWS_TREE
#       Configures and builds WINDOWS_TREE, prepares its prefix (its wine server stays up) and
#       prints the command that runs the timer under Wine, quoted for sh; its arguments follow it
#       (module_timer.cpp). Prints nothing where the mingw-w64 compiler or Wine is missing.
#   wine_bench.sh stop WINDOWS_TREE
#       Ends the prefix's wine server.
#
# Everything but that command goes to standard error. Run from anywhere; trees are taken from the
# current directory.
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/../.." && pwd)

# A word for sh, whatever it holds.
quoted() {
    printf "'%s'" "${1//\'/\'\\\'\'}"
}

# A value of a tree's CMake cache.
cached() {  # tree name
    sed -n "s/^$2:[A-Z]*=//p" "$1/CMakeCache.txt"
}

start() {
    if ! command -v x86_64-w64-mingw32-g++-posix > /dev/null || ! command -v wine > /dev/null ||
       ! command -v wineserver > /dev/null; then
        echo "wine_bench.sh: no mingw-w64 compiler or no Wine (scripts/install-packages.sh windows test):" \
             "the Windows build is left out" >&2
        return 0
    fi
    local linux windows
    linux=$(cd "$1" && pwd)
    windows=$(mkdir -p "$2" && cd "$2" && pwd)
    local http_port https_port ca
    http_port=$(cached "$linux" VORLIX_TEST_HTTP_PORT)
    https_port=$(cached "$linux" VORLIX_TEST_HTTPS_PORT)
    ca=$(cached "$linux" VORLIX_CA_BUNDLE)
    if [ -z "$http_port" ] || [ -z "$https_port" ] || [ -z "$ca" ]; then
        echo "wine_bench.sh: $linux is not configured with tests/loopback_endpoints.cmake" >&2
        return 1
    fi
    # The endpoints are cached with the ports they were first made with: a tree made for other
    # ports is configured afresh.
    local fresh=()
    if [ -f "$windows/CMakeCache.txt" ] &&
       [ "$(cached "$windows" VORLIX_TEST_HTTP_PORT) $(cached "$windows" VORLIX_TEST_HTTPS_PORT)" != \
         "$http_port $https_port" ]; then
        fresh=(--fresh)
    fi
    cmake "${fresh[@]}" -S "$source_dir" -B "$windows" \
        -DVORLIX_TEST_HTTP_PORT="$http_port" -DVORLIX_TEST_HTTPS_PORT="$https_port" -DVORLIX_CA_BUNDLE="$ca" \
        -DCMAKE_TOOLCHAIN_FILE="$source_dir/platform/windows/toolchain-x86_64.cmake" \
        -C "$source_dir/tests/windows/loopback_endpoints.cmake" -DCMAKE_BUILD_TYPE=Release > /dev/null
    cmake --build "$windows" -j"$(nproc)" --target vorlix_module_timer trust_test_ca >&2
    # The CA the fake platform will present, made now if no server has made it yet.
    python3 -I -S -c 'import sys; sys.path.insert(0, sys.argv[1]); import server; server.make_certificates(sys.argv[2])' \
        "$source_dir/tests/fake_platform" "$ca" >&2
    sh "$source_dir/tests/windows/prepare_prefix.sh" "$windows/wine-prefix" "$ca" "$windows/bin/trust_test_ca.exe" \
        "$windows/trust.log" >&2
    # As the Windows tests run their programs: Wine quiet, no display, a Chinese Windows.
    printf '%s ' env "WINEPREFIX=$(quoted "$windows/wine-prefix")" sh \
        "$(quoted "$source_dir/tests/windows/wine_run.sh")"
    quoted "$windows/bin/vorlix_module_timer.exe"
    echo
}

stop() {
    # Wine takes only an absolute prefix.
    local windows
    windows=$(cd "$1" && pwd)
    WINEPREFIX="$windows/wine-prefix" wineserver -k 2> /dev/null || true
}

if [ "${1:-}" = start ] && [ $# -eq 3 ]; then
    start "$2" "$3"
elif [ "${1:-}" = stop ] && [ $# -eq 2 ]; then
    stop "$2"
else
    echo "usage: wine_bench.sh start LINUX_TREE WINDOWS_TREE | stop WINDOWS_TREE" >&2
    exit 2
fi
