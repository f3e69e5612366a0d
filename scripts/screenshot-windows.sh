#!/usr/bin/env bash
# Builds the Windows program (x86_64) and takes a picture of its window under Wine on a virtual
# display (Xvfb) into docs/screenshot-windows.png, or at another Windows scale (SCALE=150 for 150 %)
# into docs/screenshot-windows-<scale>.png. Needs wine, xvfb and the mingw-w64 compilers
# (scripts/install-packages.sh). The first run makes a Wine prefix, which takes a minute.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-win64}  # the build folder: a Windows test build (x86_64) of its own, or an existing one
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="$PWD/platform/windows/toolchain-x86_64.cmake" \
      -C tests/windows/loopback_endpoints.cmake >/dev/null
cmake --build "$build" -j"${JOBS:-$(nproc)}" --target vorlix qk_relay qk_taobao qk_tmall qk_jingdong \
      test_win32_window trust_test_ca >/dev/null
scale=${SCALE:-100}
picture=docs/screenshot-windows.png
[ "$scale" = 100 ] || picture=docs/screenshot-windows-$scale.png
mkdir -p docs
shot=$(mktemp --suffix=.bmp)
trap 'rm -f "$shot"' EXIT
VORLIX_WINE_DPI=$((96 * scale / 100)) VORLIX_SCREENSHOT="Z:${shot//\//\\}" sh tests/windows/x11_run.sh "$PWD/$build/wine-prefix-x11" - \
    "$build/bin/trust_test_ca.exe" "$build/bin/test_win32_window.exe" \
    --gtest_filter=Win32WindowOnADisplay.DISABLED_Screenshot --gtest_also_run_disabled_tests >/dev/null

# The 32-bit bottom-up BMP as a PNG.
python3 - "$shot" "$picture" <<'PYTHON'
import struct, sys, zlib
data = open(sys.argv[1], "rb").read()
offset = struct.unpack_from("<I", data, 10)[0]
width, height = struct.unpack_from("<ii", data, 18)
stride = width * 4
rows = []
for y in range(height):
    row = data[offset + (height - 1 - y) * stride:offset + (height - y) * stride]
    rows.append(b"\0" + b"".join(bytes((row[i + 2], row[i + 1], row[i])) for i in range(0, stride, 4)))
def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
with open(sys.argv[2], "wb") as out:
    out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
              chunk(b"IDAT", zlib.compress(b"".join(rows), 9)) + chunk(b"IEND", b""))
PYTHON
echo "$picture"
