#!/usr/bin/env python3
"""Draws the pictures of the host toolbar: its background strip and its button icons.

    python3 resources/skin/make_toolbar_pictures.py

Writes one file per picture beside this script (the background as 24-bit BMP, each icon size as
PNG with alpha) and toolbar_images.inc, which the program build embeds next to skin_images.inc.
The background is a skin bitmap: the program tints it for the brand, so it is stored pre-tinted
like the other skin bitmaps (see make_skin.py). Icons are never tinted.
"""

import os

from make_skin import (Canvas, bmp24, circle, flat, lerp, polyline, pre_tint,
                       rounded_rect, segment, write_pictures)

HERE = os.path.dirname(os.path.abspath(__file__))

# Stretched across the strip when drawn: one colour per row is all it holds.
STRIP_W, STRIP_H = 4, 35
STRIP_TOP = (58, 76, 104)
STRIP_BOTTOM = (28, 40, 60)
STRIP_LINE = (120, 150, 190)
WHITE = (255, 255, 255)
INK = (28, 52, 96)
RED = (214, 48, 40)
GREEN = (70, 180, 90)
AMBER = (255, 196, 60)


def background():
    """A dark strip, lighter at the top, with a thin light line along the top edge."""
    rows = []
    for y in range(STRIP_H):
        if y == 0:
            colour = STRIP_LINE
        else:
            colour = tuple(int(round(v)) for v in lerp(STRIP_TOP, STRIP_BOTTOM, y / (STRIP_H - 1)))
        rows.append([colour] * STRIP_W)
    return rows


def icon_record(size):
    c = Canvas(size, size)
    s = size / 16
    c.shape(circle(8 * s, 8 * s, 5.5 * s), flat(RED))
    return c


def icon_stop_record(size):
    c = Canvas(size, size)
    s = size / 16
    c.shape(rounded_rect(3 * s, 3 * s, 13 * s, 13 * s, 1.5 * s), flat(RED))
    return c


def icon_user(size):
    c = Canvas(size, size)
    s = size / 24
    c.shape(circle(9 * s, 8 * s, 4 * s), flat(INK))
    c.shape(rounded_rect(2.5 * s, 13 * s, 15.5 * s, 21 * s, 4 * s), flat(INK))
    c.shape(circle(17 * s, 9 * s, 3.2 * s), flat(AMBER))
    c.shape(rounded_rect(13 * s, 14 * s, 22 * s, 20 * s, 3 * s), flat(AMBER))
    return c


def icon_change_direction(size):
    c = Canvas(size, size)
    s = size / 24
    c.shape(polyline([(4 * s, 8 * s), (19 * s, 8 * s)], 1.4 * s), flat(INK))
    c.shape(polyline([(15 * s, 4 * s), (19.5 * s, 8 * s), (15 * s, 12 * s)], 1.4 * s), flat(INK))
    c.shape(polyline([(20 * s, 16 * s), (5 * s, 16 * s)], 1.4 * s), flat(AMBER))
    c.shape(polyline([(9 * s, 12 * s), (4.5 * s, 16 * s), (9 * s, 20 * s)], 1.4 * s), flat(AMBER))
    return c


def icon_eye(size):
    c = Canvas(size, size)
    s = size / 24

    def lens(x, y):
        # Two circle arcs meeting at the corners of the eye.
        return ((x - 12 * s) ** 2 + (y - 22 * s) ** 2 <= (14 * s) ** 2
                and (x - 12 * s) ** 2 + (y - 2 * s) ** 2 <= (14 * s) ** 2)

    c.shape(lens, flat(INK))
    c.shape(circle(12 * s, 12 * s, 4 * s), flat((40, 90, 150)))
    c.shape(circle(12 * s, 12 * s, 1.8 * s), flat((10, 20, 30)))
    return c


def icon_app_filter(size):
    c = Canvas(size, size)
    s = size / 24
    c.shape(rounded_rect(3 * s, 4 * s, 15 * s, 14 * s, 1.5 * s), flat(INK))
    c.shape(rounded_rect(9 * s, 10 * s, 21 * s, 20 * s, 1.5 * s), flat((150, 150, 150)))
    c.shape(polyline([(11 * s, 15 * s), (14 * s, 18 * s), (19.5 * s, 11.5 * s)], 1.3 * s),
            flat(GREEN))
    return c


def icon_lock(size):
    c = Canvas(size, size)
    s = size / 24

    def shackle(x, y):
        d = ((x - 12 * s) ** 2 + (y - 10 * s) ** 2) ** 0.5
        return y <= 11 * s and 3.8 * s <= d <= 5.6 * s

    c.shape(shackle, flat(INK))
    c.shape(rounded_rect(5 * s, 11 * s, 19 * s, 21 * s, 2 * s), flat(AMBER))
    c.shape(circle(12 * s, 15.5 * s, 1.6 * s), flat((90, 60, 10)))
    return c


def icon_pause(size):
    c = Canvas(size, size)
    s = size / 24
    c.shape(rounded_rect(6 * s, 5 * s, 10 * s, 19 * s, 1 * s), flat(INK))
    c.shape(rounded_rect(14 * s, 5 * s, 18 * s, 19 * s, 1 * s), flat(INK))
    return c


def icon_play(size):
    c = Canvas(size, size)
    s = size / 24

    def triangle(x, y):
        return x >= 7 * s and abs(y - 12 * s) <= (19 * s - x) * 7 / 12

    c.shape(triangle, flat(GREEN))
    return c


def icon_term(size):
    c = Canvas(size, size)
    s = size / 24
    c.shape(circle(12 * s, 12 * s, 10 * s), lambda x, y: lerp((232, 104, 88), (178, 40, 32), y / size))
    c.shape(segment(8 * s, 8 * s, 16 * s, 16 * s, 1.7 * s), flat(WHITE))
    c.shape(segment(16 * s, 8 * s, 8 * s, 16 * s, 1.7 * s), flat(WHITE))
    return c


ICONS = [
    ("ICO_RECORD", icon_record, (16,)),
    ("ICO_STOPRECORD", icon_stop_record, (16,)),
    ("ICO_USER", icon_user, (24,)),
    ("ICO_CHANGEDIR", icon_change_direction, (24,)),
    ("ICO_EYE", icon_eye, (24,)),
    ("ICO_APPFILTER", icon_app_filter, (24,)),
    ("ICO_LOCK", icon_lock, (24,)),
    ("ICO_PAUSE", icon_pause, (24,)),
    ("ICO_PLAY", icon_play, (24,)),
    ("ICO_TERM", icon_term, (24,)),
]


def main():
    entries = []
    cache = {}

    def tinted(rgb):
        if rgb not in cache:
            cache[rgb] = pre_tint(rgb)
        return cache[rgb]

    rows = [[tinted(p) for p in row] for row in background()]
    data = bmp24(rows)
    name = "BMP_BACKEMPTY_SERVER"
    with open(os.path.join(HERE, name.lower() + ".bmp"), "wb") as f:
        f.write(data)
    entries.append((name, name.lower() + ".bmp", data))
    write_pictures(entries, ICONS, "make_toolbar_pictures.py", "kToolbarData", "kToolbarPictures",
                   "toolbar_images.inc")
    print("wrote %d pictures" % len(entries))


if __name__ == "__main__":
    main()
