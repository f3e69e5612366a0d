#!/usr/bin/env bash
# Builds the Windows release: dist/vorlix-1.6.7-win32.zip (i686) and dist/vorlix-1.6.7-win64.zip
# (x86_64), each holding vorlix.exe and vorlix-cli.exe at the top, the four libraries in DLL\ and
# README.txt, nothing else. Unzipped anywhere, it runs without an installer or any DLL beside Windows' own.
# Installs what it needs (the mingw-w64 compilers and zip). JOBS sets the build's jobs.
#   release-windows.sh                                  both builds and both zip files
#   release-windows.sh --package <program folder> <i686|x86_64> <zip file>
#                                                       only the zip of a built program folder
set -euo pipefail
cd "$(dirname "$0")/.."
version=$(sed -n 's/^project(vorlix VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
libraries=(QK_RELAY QK_TAOBAO QK_TMALL QK_JINGDONG)
# Windows' own DLLs (and its C runtime): the only imports a deliverable may have.
system_dll='^(kernel32|user32|gdi32|shell32|ole32|comctl32|advapi32|winhttp|msvcrt|crypt32|ws2_32|bcrypt)\.dll$'

# package <program folder> <arch> <zip file>
package() {
  local program=$1 arch=$2 zip_file=$3 stage
  stage=$(mktemp -d)
  mkdir "$stage/DLL"
  cp "$program/vorlix.exe" "$program/vorlix-cli.exe" "$stage/"
  for library in "${libraries[@]}"; do
    cp "$program/DLL/$library.dll" "$stage/DLL/"
  done
  # The read-me as Windows' Notepad reads it best: UTF-8 with a byte order mark, CRLF line ends.
  { printf '\xEF\xBB\xBF'; sed 's/$/\r/' app/windows/README.txt; } >"$stage/README.txt"
  "$arch-w64-mingw32-strip" --strip-unneeded "$stage"/*.exe "$stage"/DLL/*.dll

  local file imports bad
  for file in "$stage"/*.exe "$stage"/DLL/*.dll; do
    imports=$("$arch-w64-mingw32-objdump" -p "$file" | sed -n 's/^\s*DLL Name: //p')
    if bad=$(grep -viE "$system_dll" <<<"$imports"); then
      echo "release-windows.sh: ${file#"$stage"/} needs $bad, which a Windows does not have" >&2
      rm -rf "$stage"
      return 1
    fi
  done
  rm -f "$zip_file"
  (cd "$stage" && zip -q -X -r - vorlix.exe vorlix-cli.exe DLL README.txt) >"$zip_file"
  rm -rf "$stage"
}

if [ "${1:-}" = "--package" ]; then
  package "$2" "$3" "$4"
  exit
fi

bash scripts/install-packages.sh windows >/dev/null

mkdir -p dist
for target in win32:i686 win64:x86_64; do
  name=${target%%:*}
  arch=${target#*:}
  build=build-release-$name
  cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="$PWD/platform/windows/toolchain-$arch.cmake" \
        -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
  cmake --build "$build" -j"${JOBS:-$(nproc)}" --target vorlix vorlix-cli qk_relay qk_taobao qk_tmall qk_jingdong >/dev/null
  package "$build/bin" "$arch" "dist/vorlix-$version-$name.zip"
  echo "dist/vorlix-$version-$name.zip"
done
