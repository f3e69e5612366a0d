#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang (AddressSanitizer, UndefinedBehaviorSanitizer)
# and runs each over its seed corpus for a while.
#   bash scripts/fuzz.sh                        # each target for 12 seconds, as the test command does
#   bash scripts/fuzz.sh 3600                   # each target for an hour
#   bash scripts/fuzz.sh 3600 fuzz_paths        # one target
# New inputs collect in build-fuzz/corpus/<target>; an input that breaks a property or a
# sanitizer is saved in build-fuzz/artifacts/ and the script fails. Replay one with
#   build-fuzz/bin/<target> <file>
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD  # the targets start in their own program folder
seconds=${1:-12}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(fuzz_text fuzz_reference fuzz_paths fuzz_body fuzz_module_pages)

# clang has no GBK execution character set: the build compiles a copy of the sources whose GBK
# folders are converted to GBK.
python3 fuzz/gbk_copy.py . build-fuzz/src
CC=clang-14 CXX=clang++-14 cmake -S build-fuzz/src -B build-fuzz -DVORLIX_FUZZ=ON -DBUILD_TESTING=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-fuzz -j"$(nproc)" --target "${targets[@]}"

# intercept_tls_get_addr=0: see scripts/test.sh (the sanitizer runtime's misread of dynamic TLS
# blocks, which crashes LeakSanitizer's tracer; clang 14's runtime has it too).
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:intercept_tls_get_addr=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
mkdir -p build-fuzz/artifacts
for target in "${targets[@]}"; do
  mkdir -p "build-fuzz/corpus/$target"
  echo "== $target: $seconds s"
  # Inputs up to 1 MB, and no single input may take 20 s: a routine that is not linear shows.
  program=build-fuzz/bin/$target
  [ -e "$program" ] || program=build-fuzz/bin/DLL/$target
  if ! "$program" -max_total_time="$seconds" -max_len=1048576 -timeout=20 -rss_limit_mb=4096 \
      -print_final_stats=1 -artifact_prefix="$root/build-fuzz/artifacts/$target-" \
      "$root/build-fuzz/corpus/$target" "$root/fuzz/corpus/$target" >"build-fuzz/$target.log" 2>&1; then
    tail -n 40 "build-fuzz/$target.log"
    echo "$target failed; its input is in build-fuzz/artifacts/"
    exit 1
  fi
  tail -n 8 "build-fuzz/$target.log"
done
