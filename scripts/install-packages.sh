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
  zip unzip                           # the Windows release and its test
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
