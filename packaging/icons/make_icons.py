#!/usr/bin/env python3
"""Draws the application icon from the brand mark: the white mark on a dark rounded tile, as
PNG files in the freedesktop hicolor sizes (hicolor/<size>x<size>/apps/vendrel.png) and as the
macOS icon file vendrel.icns. Standard library only; run it again after changing the mark or
the sizes, from any folder, to rewrite the files next to this script."""

import math
import os
import struct
import sys
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "Brelo", "Brand", "Logos"))

import make_logos  # noqa: E402

HICOLOR_SIZES = (16, 22, 24, 32, 48, 64, 128, 256, 512)
# The icon file's entries: type code and edge in pixels (PNG payloads, macOS 10.7 and later).
ICNS_ENTRIES = (("icp4", 16), ("icp5", 32), ("ic11", 32), ("ic12", 64), ("ic07", 128),
                ("ic13", 256), ("ic08", 256), ("ic14", 512), ("ic09", 512), ("ic10", 1024))
TILE_RGB = (0x2d, 0x2d, 0x30)
MARK_RGB = (0xff, 0xff, 0xff)


def rounded_square(size, radius):
    def shape(x, y):
        cx = min(max(x, radius), size - radius)
        cy = min(max(y, radius), size - radius)
        return math.hypot(x - cx, y - cy) <= radius

    return shape


def icon_png(size, path):
    # Fewer samples on the large sizes: their edges are smooth enough, and this stays quick.
    make_logos.SUPERSAMPLE = 4 if size <= 128 else 2
    tile = make_logos.render(size, size, [rounded_square(size, size * 0.18)])
    mark = make_logos.render(size, size, make_logos.mark_shapes(size / 2, size / 2, size * 0.74))
    rows = []
    for tile_row, mark_row in zip(tile, mark):
        row = bytearray()
        for ground, ink in zip(tile_row, mark_row):
            # The mark lies on the tile, so the tile's outline is the icon's.
            weight = ink / 255
            row += bytes(round(t * (1 - weight) + m * weight) for t, m in zip(TILE_RGB, MARK_RGB))
            row.append(ground)
        rows.append(row)
    write_rgba_png(path, rows)


def write_rgba_png(path, rows):
    raw = b"".join(b"\x00" + bytes(row) for row in rows)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    height, width = len(rows), len(rows[0]) // 4
    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(raw, 9))
    png += chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


def main():
    rendered = {}
    for size in sorted(set(HICOLOR_SIZES) | {edge for _, edge in ICNS_ENTRIES}):
        folder = os.path.join(HERE, "hicolor", f"{size}x{size}", "apps")
        if size in HICOLOR_SIZES:
            os.makedirs(folder, exist_ok=True)
            path = os.path.join(folder, "vendrel.png")
        else:
            path = os.path.join(HERE, f".icon-{size}.png")
        icon_png(size, path)
        with open(path, "rb") as f:
            rendered[size] = f.read()
        if size not in HICOLOR_SIZES:
            os.remove(path)

    entries = b"".join(code.encode() + struct.pack(">I", 8 + len(rendered[edge])) + rendered[edge]
                       for code, edge in ICNS_ENTRIES)
    with open(os.path.join(HERE, "vendrel.icns"), "wb") as f:
        f.write(b"icns" + struct.pack(">I", 8 + len(entries)) + entries)


if __name__ == "__main__":
    main()
