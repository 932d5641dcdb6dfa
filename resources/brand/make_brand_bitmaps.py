#!/usr/bin/env python3
"""Draws the two built-in brand pictures and writes them as 8-bit BMP files and as C array bodies.

    python3 resources/brand/make_brand_bitmaps.py

Writes brand.bmp (150 x 110) and brand_small.bmp (145 x 33) beside this script, and
brand_bitmap.inc / small_brand_bitmap.inc, which the program build embeds. The pictures are drawn
from shapes and a small pixel font defined here, so they can be changed and redrawn at any time.
"""

import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))

# Brand colours (red, green, blue).
NAVY = (18, 36, 74)
TEAL = (0, 138, 158)
WHITE = (255, 255, 255)
ACCENT = (255, 196, 60)

# A 5 x 9 pixel font for the letters of the brand name; rows 0-6 above the base line, 7-8 below.
GLYPHS = {
    "V": ["X...X", "X...X", "X...X", "X...X", ".X.X.", ".X.X.", "..X..", ".....", "....."],
    "e": [".....", ".....", ".XXX.", "X...X", "XXXXX", "X....", ".XXX.", ".....", "....."],
    "l": [".XX..", "..X..", "..X..", "..X..", "..X..", "..X..", ".XXX.", ".....", "....."],
    "q": [".....", ".....", ".XXXX", "X...X", "X...X", "X...X", ".XXXX", "....X", "....X"],
    "u": [".....", ".....", "X...X", "X...X", "X...X", "X..XX", ".XX.X", ".....", "....."],
    "o": [".....", ".....", ".XXX.", "X...X", "X...X", "X...X", ".XXX.", ".....", "....."],
    "r": [".....", ".....", "X.XX.", "XX..X", "X....", "X....", "X....", ".....", "....."],
}


def make_palette():
    """256 colours: a navy-to-teal ramp, each step also blended toward white and toward the accent."""
    palette = []
    steps = 32
    for i in range(steps):
        t = i / (steps - 1)
        base = tuple(round(NAVY[c] + (TEAL[c] - NAVY[c]) * t) for c in range(3))
        for k in range(4):  # 0, 1/3, 2/3 and all the way to white
            s = k / 3
            palette.append(tuple(round(base[c] + (WHITE[c] - base[c]) * s) for c in range(3)))
        for k in range(1, 5):  # toward the accent colour
            s = k / 4
            palette.append(tuple(round(base[c] + (ACCENT[c] - base[c]) * s) for c in range(3)))
    assert len(palette) == 256
    return palette


def nearest(palette, colour, cache):
    index = cache.get(colour)
    if index is None:
        best = None
        for i, p in enumerate(palette):
            d = (p[0] - colour[0]) ** 2 + (p[1] - colour[1]) ** 2 + (p[2] - colour[2]) ** 2
            if best is None or d < best[0]:
                best = (d, i)
        index = best[1]
        cache[colour] = index
    return index


def mix(a, b, t):
    return tuple(a[c] + (b[c] - a[c]) * t for c in range(3))


def text_mask(text, scale, spacing):
    """Returns (width, height, function(x, y) -> bool) for text set in the pixel font."""
    width = len(text) * (5 * scale + spacing) - spacing
    height = 9 * scale

    def inside(x, y):
        if x < 0 or y < 0 or x >= width or y >= height:
            return False
        cell = int(x) // (5 * scale + spacing)
        gx = (int(x) - cell * (5 * scale + spacing)) // scale
        gy = int(y) // scale
        if gx >= 5:
            return False
        return GLYPHS[text[cell]][gy][gx] == "X"

    return width, height, inside


def emblem(cx, cy, radius, ring):
    """A ring with a chevron inside: the mark of the brand."""

    def in_ring(x, y):
        d = ((x - cx) ** 2 + (y - cy) ** 2) ** 0.5
        return radius - ring <= d <= radius

    def in_chevron(x, y):
        # Two strokes meeting at the bottom, like a "V".
        top = cy - radius * 0.45
        bottom = cy + radius * 0.5
        if y < top or y > bottom:
            return False
        half = radius * 0.5 * (bottom - y) / (bottom - top)
        stroke = ring * 1.1
        return abs(abs(x - cx) - half) <= stroke / 2

    return in_ring, in_chevron


def draw(width, height, layers, background):
    """Renders with 4 x 4 supersampling. `layers` are (inside(x, y), colour) drawn in order."""
    rows = []
    for y in range(height):
        row = []
        for x in range(width):
            colour = background(x, y)
            for inside, layer_colour in layers:
                hits = 0
                for sy in range(4):
                    for sx in range(4):
                        if inside(x + (sx + 0.5) / 4, y + (sy + 0.5) / 4):
                            hits += 1
                if hits:
                    colour = mix(colour, layer_colour, hits / 16)
            row.append(tuple(round(c) for c in colour))
        rows.append(row)
    return rows


def big_picture():
    w, h = 150, 110
    ring, chevron = emblem(75, 38, 26, 5)
    tw, th, text = text_mask("Velquor", 3, 3)
    ox, oy = (w - tw) // 2, 72

    def background(x, y):
        return mix(NAVY, TEAL, (y / (h - 1)) * 0.8 + (x / (w - 1)) * 0.2)

    layers = [
        (ring, WHITE),
        (chevron, ACCENT),
        (lambda x, y: text(x - ox, y - oy), WHITE),
    ]
    return w, h, draw(w, h, layers, background)


def small_picture():
    w, h = 145, 33
    ring, chevron = emblem(17, 16.5, 13, 2.6)
    tw, th, text = text_mask("Velquor", 2, 2)
    ox, oy = 40, (h - 14) // 2

    def background(x, y):
        return mix(NAVY, TEAL, x / (w - 1))

    layers = [
        (ring, WHITE),
        (chevron, ACCENT),
        (lambda x, y: text(x - ox, y - oy), WHITE),
    ]
    return w, h, draw(w, h, layers, background)


def bmp_bytes(width, height, rows, palette):
    stride = (width + 3) // 4 * 4
    cache = {}
    pixels = bytearray()
    for y in range(height - 1, -1, -1):  # bottom-up
        line = bytes(nearest(palette, c, cache) for c in rows[y])
        pixels += line + bytes(stride - width)
    offset = 14 + 40 + 256 * 4
    size = offset + len(pixels)
    header = b"BM" + struct.pack("<IHHI", size, 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 8, 0, len(pixels), 2835, 2835, 256, 0)
    table = b"".join(bytes((b, g, r, 0)) for (r, g, b) in palette)
    data = header + info + table + bytes(pixels)
    assert len(data) == size
    return data


def write_inc(path, data):
    lines = ["// Generated by resources/brand/make_brand_bitmaps.py from the picture beside it."]
    for i in range(0, len(data), 16):
        lines.append(", ".join("0x%02X" % b for b in data[i:i + 16]) + ",")
    with open(path, "w", encoding="ascii", newline="\n") as f:
        f.write("\n".join(lines) + "\n")


def main():
    palette = make_palette()
    for name, inc, (w, h, rows), expected in (
        ("brand.bmp", "brand_bitmap.inc", big_picture(), 17798),
        ("brand_small.bmp", "small_brand_bitmap.inc", small_picture(), 5962),
    ):
        data = bmp_bytes(w, h, rows, palette)
        assert len(data) == expected, (name, len(data))
        with open(os.path.join(HERE, name), "wb") as f:
            f.write(data)
        write_inc(os.path.join(HERE, inc), data)
        print("wrote %s (%d x %d, %d bytes) and %s" % (name, w, h, len(data), inc))


if __name__ == "__main__":
    main()
