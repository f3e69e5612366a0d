#!/usr/bin/env bash
# Builds Vorlix and takes a screenshot of its window under a virtual display (Xvfb) into
# docs/screenshot.png. Needs xvfb (xvfb-run) and imagemagick (import).
set -euo pipefail
cd "$(dirname "$0")/.."
for tool in xvfb-run import; do
  command -v "$tool" >/dev/null || { echo "screenshot.sh needs $tool: apt-get install xvfb imagemagick" >&2; exit 1; }
done
build=${1:-build}  # the build folder, build/ as for scripts/start.sh
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" >/dev/null
mkdir -p docs

# Inside the virtual display: start the window, wait until it is shown, take it, close it.
xvfb-run -a -s "-screen 0 1024x600x24" bash -c '
  "$1/bin/vorlix" & program=$!
  trap "kill $program 2>/dev/null" EXIT
  for attempt in $(seq 1 100); do
    sleep 0.2
    kill -0 $program 2>/dev/null || { echo "vorlix ended before its window was shown" >&2; exit 1; }
    if import -window "Vorlix V1.6.7" png:/dev/null 2>/dev/null; then
      sleep 1  # let it finish painting
      import -window "Vorlix V1.6.7" docs/screenshot.png
      exit 0
    fi
  done
  echo "the window did not appear" >&2
  exit 1
' screenshot "$build"
echo "docs/screenshot.png"
