#!/usr/bin/env python3
"""Writes the frames of the demo's clip to standard output as raw 32-bit BGRA.

The clip is the stand-in runtime's pattern a (blue = x mod 256, green = y mod 256, red from the
256-pixel block) with bands of colour bars moving across it, so that it is plainly a clip on the
preview while the demo's simulated fixtures, whose windows lie between the bands, still receive
exactly pattern a. The bars move one period per loop of the clip, so it loops seamlessly.

Usage: democlip.py WIDTH HEIGHT FRAMES ROWS
(ROWS: the rows of the simulator's grid; a band runs across the top of each row of its cells.)
"""

import sys

# White, yellow, cyan, green, magenta, red, blue, black, as blue, green, red, alpha.
BARS = [
    (255, 255, 255), (0, 255, 255), (255, 255, 0), (0, 255, 0),
    (255, 0, 255), (0, 0, 255), (255, 0, 0), (0, 0, 0),
]


def pattern_a(width, height):
    frame = bytearray(width * height * 4)
    stride = width * 4
    blue = bytes(x % 256 for x in range(width))
    alpha = b"\xff" * width
    row = bytearray(stride)
    row[0::4] = blue
    row[3::4] = alpha
    for y in range(height):
        row[1::4] = bytes([y % 256]) * width
        row[2::4] = bytes(16 * ((x // 256) % 16) + ((y // 256) % 16) for x in range(width))
        frame[y * stride:(y + 1) * stride] = row
    return frame


def bars_row(width):
    """Two periods of the bars, so that any window of one frame width can be cut from it."""
    bar = width // len(BARS)
    row = bytearray()
    for x in range(2 * width):
        b, g, r = BARS[(x // bar) % len(BARS)]
        row += bytes((b, g, r, 255))
    return row


def main():
    width, height, frames, rows = (int(arg) for arg in sys.argv[1:5])
    base = pattern_a(width, height)
    bars = bars_row(width)
    stride = width * 4
    cell = height // rows
    # A band of a quarter of a cell from an eighth of a cell down: clear of windows centred in
    # their cells and less than a quarter of a cell high.
    band = [y for r in range(rows) for y in range(r * cell + cell // 8, r * cell + 3 * cell // 8)]
    out = sys.stdout.buffer
    for index in range(frames):
        frame = bytearray(base)
        offset = (index * width // frames) * 4
        line = bars[offset:offset + stride]
        for y in band:
            frame[y * stride:(y + 1) * stride] = line
        out.write(frame)
    out.flush()


if __name__ == "__main__":
    main()
