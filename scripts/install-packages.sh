#!/usr/bin/env bash
# Installs the Debian 12 packages that Vorlix needs to build, run and be tested.
set -euo pipefail
packages=(
  cmake g++ make                      # the build
  qt6-base-dev                        # the window (Qt 6 Widgets, with its platform plugins)
  libcurl4-openssl-dev zlib1g-dev     # the web and gzip
  ca-certificates                     # https against the system's certificate store
  fonts-wqy-microhei                  # Chinese captions
  xvfb xauth                          # a virtual display where there is no real one
  libgtest-dev python3 openssl        # the tests and their local fake platform server
  python3-h2                          # the fake platform's HTTP/2, for the module tests over HTTP/2
  clang-14 libclang-rt-14-dev         # the fuzz targets (libFuzzer and the sanitizers)
  zip unzip                           # the Windows release and its test
  g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix  # the Windows build (i686 and x86_64)
  binutils-mingw-w64-i686 binutils-mingw-w64-x86-64
  libz-mingw-w64-dev                  # zlib for Windows
  googletest                          # GoogleTest's sources, built for Windows
  wine wine64 locales                 # the Windows suite, on Chinese and English Windows under Wine
)
if [ "$(id -u)" -eq 0 ]; then sudo=(); else sudo=(sudo); fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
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
