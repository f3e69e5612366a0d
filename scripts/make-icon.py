#!/usr/bin/env python3
"""Draws Vorlix's icon (a picture with a hill and a sun, on a rounded tile, and a download arrow)
and writes it as a Windows .ico with 16, 24, 32, 48 and 256 pixel images, 32-bit with alpha.
Usage: make-icon.py OUT.ico"""
import struct
import sys
import zlib

SUPERSAMPLE = 4


def inside_rounded_rect(x, y, left, top, right, bottom, radius):
    if not (left <= x <= right and top <= y <= bottom):
        return False
    cx = min(max(x, left + radius), right - radius)
    cy = min(max(y, top + radius), bottom - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2


def inside_triangle(x, y, a, b, c):
    def side(p, q):
        return (q[0] - p[0]) * (y - p[1]) - (q[1] - p[1]) * (x - p[0])
    s1, s2, s3 = side(a, b), side(b, c), side(c, a)
    return (s1 >= 0 and s2 >= 0 and s3 >= 0) or (s1 <= 0 and s2 <= 0 and s3 <= 0)


def colour_at(x, y):
    """The colour (r, g, b, a) of the picture at (x, y) in the unit square."""
    tile = (0xE8, 0x4A, 0x1F, 255)
    white = (255, 255, 255, 255)
    sky = (0x8F, 0xD3, 0xF5, 255)
    hill = (0x2E, 0x9E, 0x4F, 255)
    sun = (0xFF, 0xD2, 0x3F, 255)
    arrow = (0x1F, 0x4E, 0xD8, 255)
    # The download arrow, bottom right, over everything.
    if 0.66 <= x <= 0.82 and 0.50 <= y <= 0.74:
        return arrow
    if inside_triangle(x, y, (0.56, 0.72), (0.92, 0.72), (0.74, 0.94)):
        return arrow
    if not inside_rounded_rect(x, y, 0.04, 0.04, 0.96, 0.96, 0.18):
        return (0, 0, 0, 0)
    # The picture: a white frame around sky, sun and hill.
    if inside_rounded_rect(x, y, 0.16, 0.22, 0.78, 0.76, 0.04):
        if 0.21 <= x <= 0.73 and 0.27 <= y <= 0.71:
            if (x - 0.60) ** 2 + (y - 0.39) ** 2 <= 0.07 ** 2:
                return sun
            if inside_triangle(x, y, (0.19, 0.73), (0.40, 0.44), (0.62, 0.73)):
                return hill
            if inside_triangle(x, y, (0.44, 0.73), (0.58, 0.55), (0.76, 0.73)):
                return hill
            return sky
        return white
    return tile


def image(size):
    """Rows from the top, each a list of (r, g, b, a), averaged over SUPERSAMPLE² samples."""
    rows = []
    n = SUPERSAMPLE
    for py in range(size):
        row = []
        for px in range(size):
            total = [0, 0, 0, 0]
            for sy in range(n):
                for sx in range(n):
                    r, g, b, a = colour_at((px + (sx + 0.5) / n) / size, (py + (sy + 0.5) / n) / size)
                    total[0] += r * a
                    total[1] += g * a
                    total[2] += b * a
                    total[3] += a
            alpha = total[3] / (n * n)
            if total[3]:
                row.append(tuple(round(c / total[3]) for c in total[:3]) + (round(alpha),))
            else:
                row.append((0, 0, 0, 0))
        rows.append(row)
    return rows


def bmp_entry(rows):
    """An icon image as a BITMAPINFOHEADER DIB: bottom-up BGRA rows, then the AND mask."""
    size = len(rows)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = b"".join(bytes((b, g, r, a)) for row in reversed(rows) for (r, g, b, a) in row)
    mask_row = ((size + 31) // 32) * 4
    mask = bytes(mask_row * size)  # all zero: the alpha channel decides
    return header + pixels + mask


def png_entry(rows):
    size = len(rows)
    raw = b"".join(b"\0" + bytes(c for pixel in row for c in pixel) for row in rows)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def main():
    sizes = [16, 24, 32, 48, 256]
    entries = [(size, png_entry(image(size)) if size == 256 else bmp_entry(image(size))) for size in sizes]
    out = struct.pack("<HHH", 0, 1, len(entries))
    offset = 6 + 16 * len(entries)
    for size, data in entries:
        out += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    out += b"".join(data for _, data in entries)
    with open(sys.argv[1], "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main()
