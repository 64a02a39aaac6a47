#!/usr/bin/env python3
"""Writes the demo seal's picture: a red ring with a five-pointed star on a
transparent ground, as an RGBA PNG (standard library only).

    make_seal_picture.py OUT.png [SIZE]

SIZE is the side in pixels (default 256). The picture is drawn here, so the
demo needs no image from anywhere else; the same arguments give the same
bytes."""

import math
import struct
import sys
import zlib

RED = (200, 20, 30)


def star_contains(x, y, cx, cy, outer, inner):
    """True when (x, y) lies inside the five-pointed star around (cx, cy)."""
    points = []
    for k in range(10):
        radius = outer if k % 2 == 0 else inner
        angle = -math.pi / 2 + k * math.pi / 5
        points.append((cx + radius * math.cos(angle), cy + radius * math.sin(angle)))
    inside = False
    j = len(points) - 1
    for i in range(len(points)):
        xi, yi = points[i]
        xj, yj = points[j]
        if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
            inside = not inside
        j = i
    return inside


def coverage(x, y, size):
    """How much of the pixel at (x, y) is red, 0..1, sampled 2 x 2."""
    c = size / 2
    ring_outer = size * 0.48
    ring_inner = size * 0.42
    hits = 0
    for sy in range(2):
        for sx in range(2):
            px = x + (sx + 0.5) / 2
            py = y + (sy + 0.5) / 2
            r = math.hypot(px - c, py - c)
            if ring_inner <= r <= ring_outer or star_contains(px, py, c, c, size * 0.30, size * 0.12):
                hits += 1
    return hits / 4


def png(width, height, rows):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    raw = b"".join(b"\x00" + row for row in rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    size = int(sys.argv[2]) if len(sys.argv) == 3 else 256
    if not 16 <= size <= 2048:
        sys.exit("SIZE must be 16..2048")
    rows = []
    for y in range(size):
        row = bytearray()
        for x in range(size):
            alpha = round(255 * coverage(x, y, size))
            row += bytes(RED) + bytes([alpha])
        rows.append(bytes(row))
    with open(sys.argv[1], "wb") as out:
        out.write(png(size, size, rows))


if __name__ == "__main__":
    main()
