#!/usr/bin/env bash
# Builds and runs the benchmark: Vorlix against curl over the local fake platform, a typical product
# through a model of a distant network against curl and the network's limit, the cutting routines
# against one memmem pass, the Tmall table, peak memory and the CPU of the run's wait, UTF-8 pages to
# GBK against iconv, vorlix-cli's peak memory over lists of 10 and 100 MB. Prints the figures with
# their goals; it takes a few minutes. Sections can be named to run alone: network, pictures, wait,
# tmall, events, cutting, memory, conversion, heavy, pictures-memory, list-memory. Where mingw-w64 and
# Wine are installed, the network section also runs its product through the Windows x86_64 build
# under Wine (scripts/bench/wine_bench.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${VORLIX_BENCH_BUILD:-build-bench}
command -v curl >/dev/null && command -v nginx >/dev/null || bash scripts/install-packages.sh bench
cmake -S . -B "$dir" -C tests/loopback_endpoints.cmake -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$dir" -j"$(nproc)" --target vorlix_bench
# The network section also times the Windows x86_64 build under Wine, where it can be built and run.
if [ $# -eq 0 ] || [[ " $* " == *" network "* ]]; then
  timer=$(bash scripts/bench/wine_bench.sh start "$dir" "$dir-win64")
  if [ -n "$timer" ]; then
    export VORLIX_BENCH_WINE_TIMER=$timer
    trap 'bash scripts/bench/wine_bench.sh stop "$dir-win64"' EXIT
  fi
fi
# From the program folder, in a subshell: the trap above runs from here.
(cd "$dir/bin" && QT_QPA_PLATFORM=offscreen ./vorlix_bench "$@")
