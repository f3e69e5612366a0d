#!/usr/bin/env bash
# Installs what is needed, builds Vorlix and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-packages.sh linux
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build build -j"$(nproc)"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "Vorlix is built (build/bin/vorlix), but this machine has no display to show its window on."
  echo "Run it under a virtual display:    xvfb-run -a build/bin/vorlix"
  echo "See its window there as a picture: bash scripts/screenshot.sh   (writes docs/screenshot.png)"
  exit 1
fi
exec build/bin/vorlix
