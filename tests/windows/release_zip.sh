#!/bin/sh
# The Windows release as a user gets it: the build's program folder packed by the release script,
# unzipped into a fresh folder whose name has Chinese characters and a space, holding exactly the
# release's files; its vorlix.exe, started under Wine, shows its window with its caption and ends
# when it is closed (the test program's Win32WindowOfARelease test starts and watches it); its
# vorlix-cli.exe answers on its console. Each file
# carries the version resource 1.6.7 of the product Vorlix, and the program its icon.
# Usage: release_zip.sh <source folder> <program folder> <wine runner> <test program> <windres>
set -eu
source=$1 program=$2 wine_run=$3 test_program=$4 windres=$5
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
bash "$source/scripts/release-windows.sh" --package "$program" x86_64 "$work/vorlix.zip"
folder="$work/测试 文件夹"
mkdir "$folder"
(cd "$folder" && unzip -q "$work/vorlix.zip")

listing=$(cd "$folder" && find . -mindepth 1 | sort | tr '\n' ' ')
expected="./DLL ./DLL/QK_JINGDONG.dll ./DLL/QK_RELAY.dll ./DLL/QK_TAOBAO.dll ./DLL/QK_TMALL.dll ./README.txt ./vorlix-cli.exe ./vorlix.exe "
if [ "$listing" != "$expected" ]; then
    echo "the release holds: $listing" >&2
    echo "expected:          $expected" >&2
    exit 1
fi
grep -q "Vorlix 1.6.7" "$folder/README.txt"
grep -q "vorlix-cli" "$folder/README.txt"
for file in "$folder"/*.exe "$folder"/DLL/*.dll; do
    resources=$("$windres" -i "$file" -O rc)
    for expected in "FILEVERSION 1, 6, 7, 0" "PRODUCTVERSION 1, 6, 7, 0" '"ProductName", "Vorlix"' \
                    '"ProductVersion", "1.6.7"'; do
        if ! printf '%s' "$resources" | grep -qF "$expected"; then
            echo "${file#"$folder"/} lacks $expected in its version resource" >&2
            exit 1
        fi
    done
done
if ! "$windres" -i "$folder/vorlix.exe" -O rc | grep -q "RT_GROUP_ICON"; then
    echo "vorlix.exe has no icon" >&2
    exit 1
fi

version=$(sh "$wine_run" "$folder/vorlix-cli.exe" --version)
if [ "$version" != "vorlix-cli 1.6.7" ]; then
    echo "vorlix-cli.exe --version says: $version" >&2
    exit 1
fi

windows_folder="Z:$(printf '%s' "$folder" | tr '/' '\\')"
VORLIX_STARTED_PROGRAM="$windows_folder\\vorlix.exe" sh "$wine_run" "$test_program" \
    --gtest_filter=Win32WindowOfARelease.DISABLED_StartsWithItsWindow --gtest_also_run_disabled_tests
