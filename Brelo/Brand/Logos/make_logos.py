#!/usr/bin/env python3
"""Draws the four brand images: the mark alone (icon) and the mark with lettering (logo),
white for the dark theme and black for the light one, on a transparent ground.

The mark is a hexagonal cluster of seven round pixels inside a hexagon outline. The lettering
is drawn from straight strokes and arcs of our own. Standard library only; run it from any
folder to rewrite the PNG files next to this script."""

import math
import os
import struct
import zlib

SUPERSAMPLE = 4


def hexagon(cx, cy, r):
    return [(cx + r * math.cos(math.radians(60 * i + 30)),
             cy + r * math.sin(math.radians(60 * i + 30))) for i in range(6)]


def inside_polygon(x, y, points):
    inside = False
    n = len(points)
    for i in range(n):
        x1, y1 = points[i]
        x2, y2 = points[(i + 1) % n]
        if (y1 > y) != (y2 > y) and x < x1 + (y - y1) * (x2 - x1) / (y2 - y1):
            inside = not inside
    return inside


def segment_distance(x, y, a, b):
    (ax, ay), (bx, by) = a, b
    dx, dy = bx - ax, by - ay
    length = dx * dx + dy * dy
    t = 0.0 if length == 0 else max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / length))
    px, py = ax + t * dx, ay + t * dy
    return math.hypot(x - px, y - py)


def mark_shapes(cx, cy, size):
    """The mark as a list of predicates over a point, centred at (cx, cy), size = height."""
    r = size / 2
    outer = hexagon(cx, cy, r)
    inner = hexagon(cx, cy, r * 0.86)
    dots = [(cx, cy)] + [(cx + r * 0.46 * math.cos(math.radians(60 * i)),
                          cy + r * 0.46 * math.sin(math.radians(60 * i))) for i in range(6)]
    dot_r = r * 0.15

    def ring(x, y):
        return inside_polygon(x, y, outer) and not inside_polygon(x, y, inner)

    def dot(x, y):
        return any(math.hypot(x - dx, y - dy) <= dot_r for dx, dy in dots)

    return [ring, dot]


# Letters on a 0..1 box (x to the right, y down), as stroke segments and arcs.
def letter_strokes(letter):
    if letter == "B":
        return [((0, 0), (0, 1)), ((0, 0), (0.55, 0)), ((0, 0.5), (0.6, 0.5)),
                ((0, 1), (0.6, 1))], [((0.55, 0.25), 0.25, -90, 90), ((0.6, 0.75), 0.25, -90, 90)]
    if letter == "R":
        return [((0, 0), (0, 1)), ((0, 0), (0.55, 0)), ((0, 0.5), (0.55, 0.5)),
                ((0.4, 0.5), (0.85, 1))], [((0.55, 0.25), 0.25, -90, 90)]
    if letter == "E":
        return [((0, 0), (0, 1)), ((0, 0), (0.8, 0)), ((0, 0.5), (0.65, 0.5)),
                ((0, 1), (0.8, 1))], []
    if letter == "L":
        return [((0, 0), (0, 1)), ((0, 1), (0.8, 1))], []
    if letter == "O":
        # Arc radii are in units of the letter's height: half the letter's width is 0.31.
        return [((0, 0.31), (0, 0.69)), ((1, 0.31), (1, 0.69))], \
               [((0.5, 0.31), 0.31, 180, 360), ((0.5, 0.69), 0.31, 0, 180)]
    raise ValueError(letter)


def lettering_shape(text, left, top, height, stroke):
    width = height * 0.62
    gap = height * 0.3
    pieces = []
    for i, letter in enumerate(text):
        ox = left + i * (width + gap)
        segments, arcs = letter_strokes(letter)
        for a, b in segments:
            pieces.append(("seg", (ox + a[0] * width, top + a[1] * height),
                           (ox + b[0] * width, top + b[1] * height)))
        for (ax, ay), radius, start, end in arcs:
            pieces.append(("arc", ox + ax * width, top + ay * height, radius * height,
                           start, end))

    def shape(x, y):
        for piece in pieces:
            if piece[0] == "seg":
                if segment_distance(x, y, piece[1], piece[2]) <= stroke / 2:
                    return True
            else:
                _, cx, cy, radius, start, end = piece
                angle = math.degrees(math.atan2(y - cy, x - cx)) % 360
                lo, hi = start % 360, end % 360
                within = lo <= angle <= hi if lo <= hi else angle >= lo or angle <= hi
                if end - start >= 360:
                    within = True
                if within and abs(math.hypot(x - cx, y - cy) - radius) <= stroke / 2:
                    return True
        return False

    return shape, len(text) * (width + gap) - gap


def render(width, height, shapes):
    """Coverage per pixel, 0..255, with SUPERSAMPLE x SUPERSAMPLE samples."""
    rows = []
    step = 1.0 / SUPERSAMPLE
    for py in range(height):
        row = bytearray()
        for px in range(width):
            hits = 0
            for sy in range(SUPERSAMPLE):
                y = py + (sy + 0.5) * step
                for sx in range(SUPERSAMPLE):
                    x = px + (sx + 0.5) * step
                    if any(shape(x, y) for shape in shapes):
                        hits += 1
            row.append(round(255 * hits / (SUPERSAMPLE * SUPERSAMPLE)))
        rows.append(row)
    return rows


def write_png(path, coverage, rgb):
    raw = bytearray()
    for row in coverage:
        raw.append(0)
        for alpha in row:
            raw += bytes(rgb) + bytes([alpha])
    height, width = len(coverage), len(coverage[0])

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(raw), 9))
    png += chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    size = 128
    icon = render(size, size, mark_shapes(size / 2, size / 2, size * 0.92))

    logo_height = 128
    letters, letters_width = lettering_shape("BRELO", 0, 0, 1, 1)  # measure only
    text_height = logo_height * 0.5
    text_left = logo_height * 1.15
    text_width = letters_width * text_height
    logo_width = int(math.ceil(text_left + text_width + logo_height * 0.15))
    letters, _ = lettering_shape("BRELO", text_left, (logo_height - text_height) / 2,
                                 text_height, text_height * 0.16)
    logo = render(logo_width, logo_height,
                  mark_shapes(logo_height / 2, logo_height / 2, logo_height * 0.92) + [letters])

    for folder, colour, rgb in (("Dark", "white", (255, 255, 255)), ("Light", "black", (0, 0, 0))):
        write_png(os.path.join(here, folder, f"BRELO-logo-{colour}.png"), icon, rgb)
        write_png(os.path.join(here, folder, f"BRELO-logo-text_{colour}.png"), logo, rgb)


if __name__ == "__main__":
    main()
