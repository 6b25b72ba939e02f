#!/usr/bin/env python3
"""Draws the window icon, resources/nuvelta.png: an amber play triangle on a
near-black rounded square. Only the standard library is used.

    make_icon.py [OUT [SIZE]]

SIZE (default 256) is the width and height in pixels. The picture is defined
on a 256-unit square and sampled at the requested size, so the menu icons of
every size show the same drawing as the window icon."""

import math
import struct
import sys
import zlib

SIZE = 256  # the design square; also the size of resources/nuvelta.png
SAMPLES = 4  # supersampling per axis, for smooth edges
BACKGROUND = (0x0A, 0x0A, 0x0A)
RING = (0x2A, 0x2A, 0x2A)
AMBER = (0xFF, 0xBF, 0x00)


def inside_rounded_square(x, y, inset, radius):
    lo, hi = inset, SIZE - inset
    if x < lo or x > hi or y < lo or y > hi:
        return False
    cx = min(max(x, lo + radius), hi - radius)
    cy = min(max(y, lo + radius), hi - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2


def inside_triangle(x, y):
    # A right-pointing triangle, its centre of mass in the middle of the icon.
    a, b, c = (92.0, 70.0), (92.0, 186.0), (192.0, 128.0)

    def side(p, q):
        return (q[0] - p[0]) * (y - p[1]) - (q[1] - p[1]) * (x - p[0])

    return side(a, b) <= 0 and side(b, c) <= 0 and side(c, a) <= 0


def pixel(px, py, scale):
    totals = [0.0, 0.0, 0.0, 0.0]
    for sy in range(SAMPLES):
        for sx in range(SAMPLES):
            x = (px + (sx + 0.5) / SAMPLES) * scale
            y = (py + (sy + 0.5) / SAMPLES) * scale
            if not inside_rounded_square(x, y, 8, 48):
                continue
            colour = BACKGROUND
            if not inside_rounded_square(x, y, 14, 42):
                colour = RING
            if inside_triangle(x, y):
                colour = AMBER
            for i in range(3):
                totals[i] += colour[i]
            totals[3] += 255
    n = SAMPLES * SAMPLES
    alpha = totals[3] / n
    if alpha == 0:
        return (0, 0, 0, 0)
    scale = 255 / totals[3]
    return tuple(int(round(totals[i] * scale)) for i in range(3)) + (int(round(alpha)),)


def png(width, height, rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    raw = b"".join(b"\x00" + bytes(row) for row in rows)
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "resources/nuvelta.png"
    size = int(sys.argv[2]) if len(sys.argv) > 2 else SIZE
    if size < 1:
        sys.exit("make_icon.py: SIZE must be a positive number of pixels")
    scale = SIZE / size
    rows = []
    for y in range(size):
        row = []
        for x in range(size):
            row.extend(pixel(x, y, scale))
        rows.append(row)
    with open(out, "wb") as f:
        f.write(png(size, size, rows))


if __name__ == "__main__":
    main()
