#!/usr/bin/env bash
# Builds the Windows release: dist/vorlix-1.6.7-win32.zip (i686) and dist/vorlix-1.6.7-win64.zip
# (x86_64), each holding vorlix.exe and vorlix-cli.exe at the top, the four libraries in DLL\ and
# README.txt, nothing else, and dist/SHA256SUMS listing both. Unzipped anywhere, it runs without an
# installer or any DLL beside Windows' own.
# The zips are the same bytes for the same commit wherever the clone lies and whenever it is built:
# the images carry no time and no build folder (CMakeLists.txt), and every entry of a zip carries
# the commit's date (SOURCE_DATE_EPOCH in its place when set), in name order, with fixed modes.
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
# The time of every zip entry: the release's commit date.
if [ -z "${SOURCE_DATE_EPOCH:-}" ] && ! SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null); then
  echo "release-windows.sh: no commit to date the release by; set SOURCE_DATE_EPOCH" >&2
  exit 1
fi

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
  # strip writes the time of its run into each PE header unless SOURCE_DATE_EPOCH names one: none,
  # as the linker writes.
  SOURCE_DATE_EPOCH=0 "$arch-w64-mingw32-strip" --strip-unneeded "$stage"/*.exe "$stage"/DLL/*.dll

  local file imports bad
  for file in "$stage"/*.exe "$stage"/DLL/*.dll; do
    imports=$("$arch-w64-mingw32-objdump" -p "$file" | sed -n 's/^\s*DLL Name: //p')
    if bad=$(grep -viE "$system_dll" <<<"$imports"); then
      echo "release-windows.sh: ${file#"$stage"/} needs $bad, which a Windows does not have" >&2
      rm -rf "$stage"
      return 1
    fi
  done
  # Entries in name order, each with the release's date (zip keeps local time: UTC here), the
  # same modes whatever the umask, and no extra attributes (owner, times of this machine).
  chmod 755 "$stage/DLL" "$stage"/*.exe "$stage"/DLL/*.dll
  chmod 644 "$stage/README.txt"
  find "$stage" -mindepth 1 -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
  rm -f "$zip_file"
  (cd "$stage" && find . -mindepth 1 -printf '%P\n' | LC_ALL=C sort | TZ=UTC zip -q -X -@ -) >"$zip_file"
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
(cd dist && sha256sum "vorlix-$version-win32.zip" "vorlix-$version-win64.zip" >SHA256SUMS)
echo "dist/SHA256SUMS"
