#!/bin/sh
# The Windows release is reproducible: scripts/release-windows.sh, run in two clones of the source's
# committed HEAD that lie in folders of different names and depths, one after the other, in
# different time zones and with different umasks, gives the same zips byte for byte, and
# SHA256SUMS names both zips and checks out against them. Only the release targets are built, with
# two jobs each.
# Usage: release_reproducible.sh [source folder]   (the checkout this script lies in by default)
set -eu
source=$(cd "${1:-$(dirname "$0")/../..}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
first="$work/one"
second="$work/another folder/two"
mkdir -p "$(dirname "$second")"
git clone -q "$source" "$first"
git clone -q "$source" "$second"
echo "release_reproducible.sh: building commit $(git -C "$first" rev-parse --short HEAD) twice"

# release <clone> <time zone> <umask>
release() {
    if ! (cd "$1" && umask "$3" && TZ=$2 JOBS=2 bash scripts/release-windows.sh) >"$1.log" 2>&1; then
        cat "$1.log" >&2
        exit 1
    fi
}
release "$first" Asia/Shanghai 022
# The zips keep times to two seconds, the images to one: the second build lies well after the first.
sleep 3
release "$second" America/Los_Angeles 002

version=$(sed -n 's/^project(vorlix VERSION \([0-9.]*\).*/\1/p' "$first/CMakeLists.txt")
expected="vorlix-$version-win32.zip
vorlix-$version-win64.zip"
listed=$(sed 's/^[0-9a-f]\{64\}  //' "$first/dist/SHA256SUMS")
if [ "$listed" != "$expected" ]; then
    echo "SHA256SUMS lists:" >&2
    cat "$first/dist/SHA256SUMS" >&2
    exit 1
fi
for file in $expected SHA256SUMS; do
    if ! cmp "$first/dist/$file" "$second/dist/$file"; then
        echo "$file differs between two builds of the same commit" >&2
        exit 1
    fi
done
(cd "$second/dist" && sha256sum -c SHA256SUMS)
echo "release_reproducible.sh: both builds gave the same zips"
