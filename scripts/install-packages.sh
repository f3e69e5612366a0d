#!/usr/bin/env bash
# Installs the Debian 12 packages of the groups named on the command line, and only those:
#   linux    building and running Vorlix on Linux (scripts/start.sh)
#   windows  cross-building the Windows release (scripts/release-windows.sh)
#   test     the test suite beside both builds (scripts/test.sh names all three groups)
#   bench    the benchmark beside them (scripts/bench.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
declare -A groups=(
  [linux]="cmake g++ make
           qt6-base-dev
           libcurl4-openssl-dev libssl-dev zlib1g-dev
           ca-certificates
           fonts-wqy-microhei"
  [windows]="cmake make python3 zip git
             g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix
             binutils-mingw-w64-i686 binutils-mingw-w64-x86-64
             libz-mingw-w64-dev"
  [test]="xvfb xauth
          libgtest-dev python3 openssl
          python3-h2
          clang-14 libclang-rt-14-dev
          unzip
          googletest
          wine wine64 locales"
  [bench]="curl nginx-light"
)
# linux: the build; the window (Qt 6 Widgets, with its platform plugins); the web (and the TLS
#   library under it) and gzip; https against the system's certificate store; Chinese captions.
# windows: the build and the images' load configuration (python3), the release zip and its date (the
#   commit's, from git); the compilers (i686 and x86_64); zlib for Windows.
# test: a virtual display; the tests and their local fake platform server (python3-h2: its HTTP/2,
#   for the module tests over HTTP/2); the fuzz targets
#   (libFuzzer and the sanitizers); the release zip's test; GoogleTest's sources, built for Windows;
#   the Windows suite on Chinese and English Windows under Wine.
# bench: the peer client; a fast static server as the origin behind the network model.
[ $# -gt 0 ] || { echo "usage: install-packages.sh linux|windows|test|bench..." >&2; exit 2; }
packages=()
for group in "$@"; do
  [ -n "${groups[$group]:-}" ] || { echo "install-packages.sh: no group $group" >&2; exit 2; }
  read -r -a listed <<<"${groups[$group]//$'\n'/ }"
  packages+=("${listed[@]}")
done
if [ "$(id -u)" -eq 0 ]; then sudo=(); else sudo=(sudo); fi

# The 32-bit Windows suite needs Wine's 32-bit loader, from the i386 architecture. A kernel that
# cannot run 32-bit code (no IA32 emulation) gets neither: its wine32 would break the 64-bit Wine
# too; scripts/test.sh says that it skips that suite.
if [[ " $* " == *" test "* ]]; then
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    "${sudo[@]}" dpkg --add-architecture i386
  fi
  # libc6:i386's loader is the probe: installed first, then run.
  packages+=(libc6:i386)
fi

install_missing() {
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
  fi
}
install_missing "${packages[@]}"
if [[ " $* " == *" test "* ]] && sh tests/windows/kernel_runs_32_bit.sh; then
  install_missing wine32:i386
fi

if [[ " $* " != *" test "* ]]; then
  exit 0
fi
# Wine needs the languages the Windows suite runs in (non-ASCII file names need zh_CN.UTF-8).
missing_locales=()
for locale in zh_CN.UTF-8 en_US.UTF-8; do
  locale -a 2>/dev/null | grep -qix "${locale/UTF-8/utf8}" || missing_locales+=("$locale")
done
if [ ${#missing_locales[@]} -gt 0 ]; then
  for locale in "${missing_locales[@]}"; do
    "${sudo[@]}" sed -i "s/^# *\(${locale} UTF-8\)/\1/" /etc/locale.gen
  done
  "${sudo[@]}" locale-gen >/dev/null
fi
