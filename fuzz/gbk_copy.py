"""Copies the source tree for the fuzz build, with the sources of the folders that are compiled to
GBK converted to GBK: clang keeps the bytes of a literal as they are, but cannot convert them.

    gbk_copy.py SOURCE_DIR TARGET_DIR

A file is written only when its content changed, so the fuzz build rebuilds only what changed.
"""
import os
import sys

GBK_FOLDERS = ("toolkit", "app", "modules", "relay", "fuzz")
SOURCE_SUFFIXES = (".cpp", ".h")


def trail_backslash(data):
    """The offset of a two-byte character whose trail byte is "\\" (a literal would read it as an
    escape), or -1."""
    i = 0
    while i < len(data):
        if 0x81 <= data[i] <= 0xFE and i + 1 < len(data):
            if data[i + 1] == 0x5C:
                return i
            i += 2
        else:
            i += 1
    return -1


def converted(relative, data):
    if relative.split(os.sep)[0] not in GBK_FOLDERS or not relative.endswith(SOURCE_SUFFIXES):
        return data
    # Python's GBK lacks the euro sign, which code page 936 (and the compiler's GBK) has as 0x80.
    gbk = b"\x80".join(part.encode("gbk") for part in data.decode("utf-8").split("\u20ac"))
    at = trail_backslash(gbk)
    if at >= 0:
        sys.exit(f"{relative}: a character at byte {at} ends in 0x5C in GBK; write it as an escape")
    return gbk


def main():
    source, target = sys.argv[1:3]
    for folder, folders, files in os.walk(source):
        folders[:] = [f for f in folders if not f.startswith((".git", "build"))]
        for name in files:
            path = os.path.join(folder, name)
            relative = os.path.relpath(path, source)
            with open(path, "rb") as f:
                data = converted(relative, f.read())
            copy = os.path.join(target, relative)
            if os.path.exists(copy):
                with open(copy, "rb") as f:
                    if f.read() == data:
                        continue
            os.makedirs(os.path.dirname(copy), exist_ok=True)
            with open(copy, "wb") as f:
                f.write(data)


main()
