#!/usr/bin/env bash
# Installs what is needed, builds Vorlix and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-packages.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build build -j"$(nproc)"
if [ ! -x build/bin/vorlix ]; then
  echo "Built the libraries in build/bin/DLL; the window (build/bin/vorlix) is not part of this build yet."
  exit 0
fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "Vorlix is built (build/bin/vorlix), but this machine has no display to show its window on."
  echo "Run it under a virtual display:  xvfb-run -a build/bin/vorlix"
  exit 1
fi
exec build/bin/vorlix
