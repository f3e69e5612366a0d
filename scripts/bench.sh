#!/usr/bin/env bash
# Builds and runs the benchmark: Vorlix against curl over the local fake platform, a typical product
# through a model of a distant network against curl and the network's limit, the cutting routines
# against one memmem pass, the Tmall table, peak memory and the CPU of the run's wait, UTF-8 pages to
# GBK against iconv. Prints the figures with their goals; it takes a few minutes. Sections can be
# named to run alone: network, pictures, wait, tmall, events, cutting, memory, conversion, heavy,
# pictures-memory. Where mingw-w64 and Wine are installed, the network section also runs its product
# through the Windows x86_64 build under Wine (scripts/bench/wine_bench.sh).
# Each section that ran writes its figures, with the date, the commit and the machine, into its part
# of docs/performance.md (scripts/bench/performance_page.py); the others keep theirs there.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${VORLIX_BENCH_BUILD:-build-bench}
page=docs/performance.md
# The sections, in the order the benchmark runs them: those it asks for by name.
mapfile -t sections < <(sed -n 's/.*wanted("\([a-z-]*\)").*/\1/p' scripts/bench/bench.cpp)
for name in "$@"; do
  [[ " ${sections[*]} " == *" $name "* ]] || { echo "bench.sh: no section $name (${sections[*]})" >&2; exit 2; }
done
run=()
for name in "${sections[@]}"; do
  if [ $# -eq 0 ] || [[ " $* " == *" $name "* ]]; then run+=("$name"); fi
done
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
# One process per section, from the program folder (in a subshell: the trap above runs from
# here); its figures go to the screen and, once it ended well, into the page.
figures=$dir/section-figures.txt
run_started=$(date -u '+%Y-%m-%d %H:%M UTC')
ran=()
for name in "${run[@]}"; do
  started=$(date -u '+%Y-%m-%d %H:%M UTC')
  load=$(cut -d' ' -f1 /proc/loadavg)
  (cd "$dir/bin" && QT_QPA_PLATFORM=offscreen ./vorlix_bench "$name") | tee "$figures"
  ran+=("$name")
  python3 scripts/bench/performance_page.py "$page" "$name" "$figures" --started "$started" --load "$load" \
    --run "$run_started" --ran "${ran[*]}"
done
echo "bench.sh: the figures of ${ran[*]} are in $page"
