#!/usr/bin/env bash
# Installs what is needed, builds and runs the whole test suite headless: once as built, once under
# AddressSanitizer and UndefinedBehaviorSanitizer (in its own build tree); then runs each fuzz
# target briefly; then the Windows suite under Wine for x86_64 and, where the kernel runs 32-bit
# code, for i686 (elsewhere the i686 build's files are checked and the skip is said), each once one
# https request through WinHTTP has shown that https works in its Wine prefix.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-packages.sh linux windows test

export QT_QPA_PLATFORM=offscreen
# intercept_tls_get_addr=0: GCC 12's sanitizer runtime takes a thread's dynamic TLS block for one
# of glibc before 2.25 whenever the block happens to start 16 bytes into a page, reads a bogus
# range in front of it, and LeakSanitizer's tracer then dies at exit ("Tracer caught signal 11")
# after the test passed. Which test meets it depends only on where malloc puts the block.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:intercept_tls_get_addr=0
export LSAN_OPTIONS="suppressions=$PWD/tests/sanitizer/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

# run_suite DIR CTEST_OPTIONS... -- CMAKE_OPTIONS...
run_suite() {
  local dir=$1; shift
  local ctest_options=()
  while [ "$1" != -- ]; do ctest_options+=("$1"); shift; done
  shift
  cmake -S . -B "$dir" -C tests/loopback_endpoints.cmake -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  cmake --build "$dir" -j"$(nproc)"
  ctest --test-dir "$dir" --output-on-failure --timeout 300 -j"$(nproc)" "${ctest_options[@]}"
}

run_suite build-test --
run_suite build-test-asan -- -DVORLIX_SANITIZE=ON
bash scripts/fuzz.sh 12

# build_windows DIR ARCH CMAKE_OPTIONS...
build_windows() {
  local dir=$1 arch=$2; shift 2
  cmake -S . -B "$dir" -DCMAKE_TOOLCHAIN_FILE="platform/windows/toolchain-$arch.cmake" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -C tests/windows/loopback_endpoints.cmake "$@" >/dev/null
  cmake --build "$dir" -j"$(nproc)"
}

# run_windows_suite DIR ARCH CMAKE_OPTIONS...: the suite under Wine. First one https request through
# WinHTTP in the suite's Wine prefix (with the run's set-up and clean-up around it): when it fails,
# no https test can pass, and the command ends at once with the line that says why.
run_windows_suite() {
  build_windows "$@"
  if ! ctest --test-dir "$1" --output-on-failure -R '^windows_https_works$' >"$1/https-check.log" 2>&1; then
    grep '^https cannot work' "$1/https-check.log" >&2 || cat "$1/https-check.log" >&2
    exit 1
  fi
  ctest --test-dir "$1" --output-on-failure --timeout 300
}

run_windows_suite build-win64-test x86_64
if sh tests/windows/kernel_runs_32_bit.sh; then
  # ON said again: a kept tree may have been configured on a kernel without IA32 emulation.
  run_windows_suite build-win32-test i686 -DVORLIX_WINE_RUNS_32_BIT=ON
else
  echo "SKIPPED: the i686 Windows suite under Wine: this machine's kernel cannot run 32-bit programs" \
       "(no IA32 emulation); only the i686 files are checked." >&2
  build_windows build-win32-test i686 -DVORLIX_WINE_RUNS_32_BIT=OFF
  ctest --test-dir build-win32-test --output-on-failure
fi

# The release is reproducible: two clones in other folders, built at other times, give the same zips.
sh tests/windows/release_reproducible.sh
