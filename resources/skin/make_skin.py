#!/usr/bin/env python3
"""Draws the skin pictures: window frame, caption buttons, push-button pieces and icons.

    python3 resources/skin/make_skin.py

Writes one file per picture beside this script ("BMP_..." as 24-bit BMP, "ICO_..." as PNG with
alpha, one PNG per icon size) and skin_images.inc, which the program build embeds.

The program tints every skin bitmap at start by the brand's hue, saturation and lightness offsets
(the close button excepted). The pictures are designed in the colours an unbranded copy shows and
stored pre-tinted by the inverse of the default offsets, so that the default tint brings back the
designed colours. The tint works on pixels as they lie in memory (blue lowest), and so does the
inverse here.
"""

import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))

# The offsets an unbranded copy applies (hue 158 - 0, saturation min(-34 - 120, 0), lightness 0).
DEFAULT_OFFSETS = (158, -154, 0)

# ---------------------------------------------------------------------------------------------
# The colour conversion of the program (see src/ui/hls_colour.cc), for the pre-tint.


def round_byte(v):
    return max(0, min(255, int(math.floor(v + 0.5))))


def colour_to_hls(c):
    c0, c1, c2 = c & 255, (c >> 8) & 255, (c >> 16) & 255
    mx, mn = max(c0, c1, c2), min(c0, c1, c2)
    if mx == mn:
        return mn << 16
    d = mx - mn
    light = (mx + mn) / 510
    sat = d / (mx + mn) if light <= 0.5 else d / (510 - mx - mn)
    if c0 == mx:
        hue = 360 + 60 * (c1 - c2) / d
    elif c1 == mx:
        hue = 120 + 60 * (c2 - c0) / d
    else:
        hue = 240 + 60 * (c0 - c1) / d
    if hue > 360:
        hue -= 360
    return round_byte(hue * 255 / 360) | round_byte(sat * 255) << 8 | round_byte(light * 255) << 16


def hls_to_colour(v):
    h = 360 * (v & 255) / 255
    s = ((v >> 8) & 255) / 255
    l = ((v >> 16) & 255) / 255
    if s == 0:
        g = round_byte(l * 255)
        return g | g << 8 | g << 16
    m2 = l * (1 + s) if l <= 0.5 else l + s - l * s
    m1 = 2 * l - m2

    def comp(a):
        if a > 360:
            a -= 360
        elif a < 0:
            a += 360
        if a < 60:
            x = m1 + (m2 - m1) * a / 60
        elif a < 180:
            x = m2
        elif a < 240:
            x = m1 + (m2 - m1) * (240 - a) / 60
        else:
            x = m1
        return max(0, min(255, int(math.floor(255 * x))))

    return comp(h + 120) | comp(h) << 8 | comp(h - 120) << 16


def shift(c, offsets):
    dh, ds, dl = offsets
    v = colour_to_hls(c)
    h = ((v & 255) + dh) % 256
    s = max(0, min(255, ((v >> 8) & 255) + ds))
    l = max(0, min(255, ((v >> 16) & 255) + dl))
    return hls_to_colour(h | s << 8 | l << 16)


def pixel(rgb):
    r, g, b = rgb
    return b | g << 8 | r << 16


def unpixel(p):
    return ((p >> 16) & 255, (p >> 8) & 255, p & 255)


def pre_tint(rgb, offsets=DEFAULT_OFFSETS):
    """The colour that `offsets` turn into `rgb` (as near as the conversion allows)."""
    dh, ds, dl = offsets
    v = colour_to_hls(pixel(rgb))
    h = ((v & 255) - dh) % 256
    s = max(0, min(255, ((v >> 8) & 255) - ds))
    l = max(0, min(255, ((v >> 16) & 255) - dl))
    best = hls_to_colour(h | s << 8 | l << 16)
    return unpixel(best)


# ---------------------------------------------------------------------------------------------
# A small canvas with anti-aliased shapes.


class Canvas:
    def __init__(self, w, h, fill=(0, 0, 0, 0)):
        self.w, self.h = w, h
        self.px = [[list(fill) for _ in range(w)] for _ in range(h)]

    def put(self, x, y, rgb, alpha=1.0):
        if not (0 <= x < self.w and 0 <= y < self.h) or alpha <= 0:
            return
        p = self.px[y][x]
        a0 = p[3] / 255
        a = alpha + a0 * (1 - alpha)
        for i in range(3):
            if a > 0:
                p[i] = (rgb[i] * alpha + p[i] * a0 * (1 - alpha)) / a
        p[3] = a * 255

    def shape(self, inside, colour_at, samples=4):
        """Paints every pixel by the share of its sub-samples for which inside(x, y) holds."""
        for y in range(self.h):
            for x in range(self.w):
                hits = 0
                for sy in range(samples):
                    for sx in range(samples):
                        if inside(x + (sx + 0.5) / samples, y + (sy + 0.5) / samples):
                            hits += 1
                if hits:
                    self.put(x, y, colour_at(x + 0.5, y + 0.5), hits / (samples * samples))

    def crop(self, x, y, w, h):
        c = Canvas(w, h)
        c.px = [[list(self.px[y + j][x + i]) for i in range(w)] for j in range(h)]
        return c

    def rgb_rows(self, transform=None):
        rows = []
        for row in self.px:
            out = []
            for p in row:
                rgb = tuple(round_byte(v) for v in p[:3])
                out.append(transform(rgb) if transform else rgb)
            rows.append(out)
        return rows


def lerp(a, b, t):
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(3))


def rounded_rect(x0, y0, x1, y1, r):
    def inside(x, y):
        if x < x0 or x > x1 or y < y0 or y > y1:
            return False
        cx = min(max(x, x0 + r), x1 - r)
        cy = min(max(y, y0 + r), y1 - r)
        return (x - cx) ** 2 + (y - cy) ** 2 <= r * r

    return inside


def circle(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def segment(ax, ay, bx, by, half_width):
    def inside(x, y):
        dx, dy = bx - ax, by - ay
        t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)))
        px, py = ax + t * dx, ay + t * dy
        return (x - px) ** 2 + (y - py) ** 2 <= half_width * half_width

    return inside


def polyline(points, half_width):
    parts = [segment(*points[i], *points[i + 1], half_width) for i in range(len(points) - 1)]
    return lambda x, y: any(p(x, y) for p in parts)


def flat(rgb):
    return lambda x, y: rgb


def vertical(top, bottom, y0, y1):
    return lambda x, y: lerp(top, bottom, max(0.0, min(1.0, (y - y0) / max(1e-9, y1 - y0))))


# ---------------------------------------------------------------------------------------------
# Files.


def bmp24(rows):
    h, w = len(rows), len(rows[0])
    stride = (w * 3 + 3) & ~3
    body = bytearray()
    for row in reversed(rows):
        line = bytearray()
        for r, g, b in row:
            line += bytes((b, g, r))
        line += b"\0" * (stride - len(line))
        body += line
    header = struct.pack("<2sIHHI", b"BM", 54 + len(body), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, len(body), 2835, 2835, 0, 0)
    return header + info + bytes(body)


def png_rgba(canvas):
    raw = bytearray()
    for row in canvas.px:
        raw += b"\0"
        for p in row:
            raw += bytes(round_byte(v) for v in p)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    ihdr = struct.pack(">IIBBBBB", canvas.w, canvas.h, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", zlib.compress(bytes(raw), 9))
            + chunk(b"IEND", b""))


# ---------------------------------------------------------------------------------------------
# The designed colours.

OUTLINE = (62, 88, 120)
TITLE_TOP = (214, 228, 243)
TITLE_BOTTOM = (150, 180, 213)
TITLE_LINE = (112, 142, 178)
HIGHLIGHT = (236, 243, 250)
EDGE_OUT = (196, 213, 232)
EDGE_IN = (150, 178, 209)
INNER_LINE = (112, 142, 178)


def title_colour(y):
    if y == 0:
        return OUTLINE
    if y == 1:
        return HIGHLIGHT
    if y == 25:
        return TITLE_LINE
    return lerp(TITLE_TOP, TITLE_BOTTOM, (y - 2) / 22)


def edge_colour(i):
    """Column (or row) i of a 6-pixel edge, counted from the outside."""
    return [OUTLINE, EDGE_OUT, lerp(EDGE_OUT, EDGE_IN, 0.4), lerp(EDGE_OUT, EDGE_IN, 0.7), EDGE_IN,
            INNER_LINE][i]


def frame_pictures():
    """The eight frame pieces, drawn from one 64 x 64 window picture."""
    w = h = 64
    win = Canvas(w, h, (0, 0, 0, 255))
    for y in range(h):
        for x in range(w):
            if y < 26:
                c = title_colour(y)
                if x in (0, w - 1):
                    c = OUTLINE
                elif (x in (1, w - 2)) and y > 0:
                    c = HIGHLIGHT
            else:
                from_edge = min(x, w - 1 - x, h - 1 - y)
                c = edge_colour(min(from_edge, 5)) if from_edge < 6 else (255, 255, 255)
                if y >= h - 6 and min(x, w - 1 - x) < 6:
                    c = edge_colour(min(x, w - 1 - x, h - 1 - y))
            win.put(x, y, c)
    title = Canvas(52, 26, (0, 0, 0, 255))
    for y in range(26):
        for x in range(52):
            title.put(x, y, title_colour(y))
    left = Canvas(6, 50, (0, 0, 0, 255))
    right = Canvas(6, 50, (0, 0, 0, 255))
    down = Canvas(50, 6, (0, 0, 0, 255))
    for i in range(6):
        for j in range(50):
            left.put(i, j, edge_colour(i))
            right.put(5 - i, j, edge_colour(i))
            down.put(j, 5 - i, edge_colour(i))
    return {
        "BMP_LEFTUP": win.crop(0, 0, 6, 26),
        "BMP_TITLE": title,
        "BMP_RIGHTUP": win.crop(w - 6, 0, 6, 26),
        "BMP_LEFT": left,
        "BMP_RIGHT": right,
        "BMP_LEFTDOWN": win.crop(0, h - 6, 6, 6),
        "BMP_RIGHTDOWN": win.crop(w - 6, h - 6, 6, 6),
        "BMP_DOWN": down,
    }


def caption_button(width, kind, look):
    """A caption button on the title's background; the button sits 5 pixels below the top."""
    c = Canvas(width, 18, (0, 0, 0, 255))
    for y in range(18):
        for x in range(width):
            c.put(x, y, title_colour(y + 5))
    if kind == "X":
        fills = {"": ((222, 104, 88), (186, 52, 40)), "HOT": ((244, 132, 112), (214, 70, 52)),
                 "DOWN": ((168, 44, 34), (204, 82, 66))}
        border = (120, 30, 24)
        glyph = (255, 255, 255)
    else:
        fills = {"": ((232, 240, 249), (184, 204, 226)), "HOT": ((250, 252, 255), (206, 222, 240)),
                 "DOWN": ((168, 190, 216), (206, 220, 236))}
        border = OUTLINE
        glyph = (40, 60, 92)
    top, bottom = fills[look]
    c.shape(rounded_rect(0.5, 0.5, width - 0.5, 17.5, 3.5), flat(border))
    c.shape(rounded_rect(1.5, 1.5, width - 1.5, 16.5, 2.5), vertical(top, bottom, 1.5, 16.5))
    o = 1 if look == "DOWN" else 0
    cx = width / 2 + o
    cy = 9 + o
    if kind == "X":
        c.shape(polyline([(cx - 3.6, cy - 3.6), (cx + 3.6, cy + 3.6)], 1.2), flat(glyph))
        c.shape(polyline([(cx + 3.6, cy - 3.6), (cx - 3.6, cy + 3.6)], 1.2), flat(glyph))
    elif kind == "MAX":
        c.shape(lambda x, y: cx - 4.5 <= x <= cx + 4.5 and cy - 4 <= y <= cy + 4 and
                not (cx - 3.5 <= x <= cx + 3.5 and cy - 1.5 <= y <= cy + 3), flat(glyph))
    elif kind == "RES":
        def box(x0, y0):
            return lambda x, y: x0 <= x <= x0 + 6.5 and y0 <= y <= y0 + 5.5 and not (
                x0 + 1 <= x <= x0 + 5.5 and y0 + 2 <= y <= y0 + 4.5)
        back, front = box(cx - 2.5, cy - 4.5), box(cx - 4.5, cy - 1.5)
        c.shape(lambda x, y: front(x, y) or (back(x, y) and not (
            cx - 4.5 <= x <= cx + 2 and cy - 1.5 <= y <= cy + 4)), flat(glyph))
    elif kind == "MIN":
        c.shape(lambda x, y: cx - 4 <= x <= cx + 4 and cy + 2 <= y <= cy + 4, flat(glyph))
    return c


BUTTON_LOOKS = {
    # face top, face bottom, border, inner highlight
    "": ((244, 247, 251), (206, 218, 232), (98, 122, 152), (255, 255, 255)),
    "_SEL": ((250, 246, 236), (226, 214, 190), (140, 120, 84), (255, 252, 244)),
    "_HOT": ((252, 253, 255), (222, 232, 244), (52, 92, 140), (170, 192, 218)),
    "_PRESSED": ((186, 202, 222), (218, 228, 240), (62, 86, 118), (170, 188, 210)),
}

BUTTON_PIECES = {
    "LEFTUP": (0, 0, 4, 4), "LEFT": (0, 4, 4, 20), "LEFTDOWN": (0, 24, 4, 4),
    "DOWN": (4, 24, 20, 4), "RIGHTDOWN": (24, 24, 4, 4), "RIGHT": (24, 4, 4, 20),
    "RIGHTUP": (24, 0, 4, 4), "UP": (4, 0, 20, 4), "FACE": (4, 4, 20, 20),
}


def push_button(look):
    """A 28 x 28 push button, cut into its nine pieces."""
    top, bottom, border, inner = BUTTON_LOOKS[look]
    background = (255, 255, 255)  # hidden behind the dialog: the corners are never seen
    c = Canvas(28, 28, (*background, 255))
    c.shape(rounded_rect(0, 0, 28, 28, 3.5), flat(border))
    c.shape(rounded_rect(1, 1, 27, 27, 2.5), flat(inner))
    c.shape(rounded_rect(2, 2, 26, 26, 2), vertical(top, bottom, 2, 26))
    return {name: c.crop(*box) for name, box in BUTTON_PIECES.items()}


# Icons -----------------------------------------------------------------------------------------

NAVY = (18, 36, 74)
TEAL = (0, 138, 158)
AMBER = (255, 196, 60)


def icon_brand(size):
    c = Canvas(size, size)
    s = size / 32
    c.shape(rounded_rect(1 * s, 1 * s, 31 * s, 31 * s, 7 * s), lambda x, y: lerp(TEAL, NAVY, y / size))
    c.shape(polyline([(8 * s, 9 * s), (16 * s, 24 * s), (24 * s, 9 * s)], 2.6 * s), flat((255, 255, 255)))
    c.shape(circle(24.5 * s, 24.5 * s, 3 * s), flat(AMBER))
    return c


def icon_session_number(size):
    c = Canvas(size, size)
    s = size / 32
    c.shape(circle(16 * s, 16 * s, 15 * s), lambda x, y: lerp((70, 140, 210), (24, 76, 150), y / size))
    white = flat((255, 255, 255))
    c.shape(segment(13 * s, 8 * s, 11 * s, 24 * s, 1.5 * s), white)
    c.shape(segment(21 * s, 8 * s, 19 * s, 24 * s, 1.5 * s), white)
    c.shape(segment(8 * s, 13 * s, 24.5 * s, 13 * s, 1.5 * s), white)
    c.shape(segment(7.5 * s, 19 * s, 24 * s, 19 * s, 1.5 * s), white)
    return c


def icon_down(size):
    c = Canvas(size, size)
    s = size / 16
    c.shape(polyline([(3.5 * s, 5.5 * s), (8 * s, 10.5 * s), (12.5 * s, 5.5 * s)], 1.5 * s),
            flat((36, 60, 96)))
    return c


def icon_ok(size):
    c = Canvas(size, size)
    s = size / 24
    c.shape(circle(12 * s, 12 * s, 11 * s), lambda x, y: lerp((96, 190, 96), (34, 130, 52), y / size))
    c.shape(polyline([(6.5 * s, 12.5 * s), (10.5 * s, 16.5 * s), (17.5 * s, 8 * s)], 1.7 * s),
            flat((255, 255, 255)))
    return c


def icon_cancel(size):
    c = Canvas(size, size)
    s = size / 24
    c.shape(circle(12 * s, 12 * s, 11 * s), lambda x, y: lerp((232, 104, 88), (178, 40, 32), y / size))
    white = flat((255, 255, 255))
    c.shape(segment(8 * s, 8 * s, 16 * s, 16 * s, 1.7 * s), white)
    c.shape(segment(16 * s, 8 * s, 8 * s, 16 * s, 1.7 * s), white)
    return c


def icon_scm(kind):
    """The service control's state icons: a disc in the state's colour with its sign."""
    colours = {
        "STOPPED": ((170, 176, 186), (104, 112, 124)),
        "ERR": ((232, 104, 88), (178, 40, 32)),
        "OK": ((96, 190, 96), (34, 130, 52)),
        "WORKING": ((92, 164, 232), (30, 92, 170)),
    }[kind]

    def draw(size):
        c = Canvas(size, size)
        s = size / 32
        c.shape(circle(16 * s, 16 * s, 15 * s), lambda x, y: lerp(colours[0], colours[1], y / size))
        white = flat((255, 255, 255))
        if kind == "STOPPED":
            c.shape(rounded_rect(10 * s, 10 * s, 22 * s, 22 * s, 1.5 * s), white)
        elif kind == "ERR":
            c.shape(segment(16 * s, 7.5 * s, 16 * s, 18.5 * s, 2.2 * s), white)
            c.shape(circle(16 * s, 24 * s, 2.2 * s), white)
        elif kind == "OK":
            c.shape(polyline([(9 * s, 16.5 * s), (14 * s, 21.5 * s), (23.5 * s, 10.5 * s)], 2.4 * s), white)
        else:
            c.shape(polyline([(8 * s, 12 * s), (23 * s, 12 * s), (19 * s, 8 * s)], 2 * s), white)
            c.shape(polyline([(24 * s, 20 * s), (9 * s, 20 * s), (13 * s, 24 * s)], 2 * s), white)
        return c

    return draw


ICONS = [
    ("ICO_VELQUOR", icon_brand, (16, 32, 48)),
    ("ICO_SESSIONNR", icon_session_number, (16, 32)),
    ("ICO_DOWN", icon_down, (16,)),
    ("ICO_OK24", icon_ok, (16, 24)),
    ("ICO_CANCEL24", icon_cancel, (16, 24)),
    ("ICO_SCM_STOPPED", icon_scm("STOPPED"), (16, 32)),
    ("ICO_SCM_ERR", icon_scm("ERR"), (16, 32)),
    ("ICO_SCM_OK", icon_scm("OK"), (16, 32)),
    ("ICO_SCM_WORKING", icon_scm("WORKING"), (16, 32)),
]


def write_pictures(entries, icons, script, data_prefix, table, include):
    """Writes each icon at each of its sizes as a PNG beside this script, then every entry
    (name, file name, bytes) as the C++ include `include`."""
    for name, draw, sizes in icons:
        for size in sizes:
            data = png_rgba(draw(size))
            file_name = "%s_%d.png" % (name.lower(), size)
            with open(os.path.join(HERE, file_name), "wb") as f:
                f.write(data)
            entries.append((name, file_name, data))

    lines = ["// Generated by resources/skin/%s; do not edit." % script, ""]
    for i, (_, file_name, data) in enumerate(entries):
        lines.append("constexpr unsigned char %s%d[] = {  // %s" % (data_prefix, i, file_name))
        for k in range(0, len(data), 16):
            lines.append("    " + " ".join("0x%02X," % b for b in data[k:k + 16]))
        lines.append("};")
    lines.append("")
    lines.append("constexpr EmbeddedPicture %s[] = {" % table)
    for i, (name, _, _) in enumerate(entries):
        lines.append('    {"%s", %s%d, sizeof(%s%d)},' % (name, data_prefix, i, data_prefix, i))
    lines.append("};")
    with open(os.path.join(HERE, include), "w") as f:
        f.write("\n".join(lines) + "\n")


def main():
    bitmaps = {}
    worst = [0]

    def tinted(rgb):
        stored = pre_tint(rgb)
        back = unpixel(shift(pixel(stored), DEFAULT_OFFSETS))
        worst[0] = max(worst[0], max(abs(back[i] - rgb[i]) for i in range(3)))
        return stored

    for name, canvas in frame_pictures().items():
        bitmaps[name] = canvas.rgb_rows(tinted)
    for kind, width in (("X", 19), ("MAX", 18), ("RES", 18), ("MIN", 18)):
        for look in ("", "HOT", "DOWN"):
            name = "BMP_BUTTON_" + kind + ("_" + look if look else "")
            # The close button is never tinted, so it is stored as designed.
            bitmaps[name] = caption_button(width, kind, look).rgb_rows(None if kind == "X" else tinted)
    for look in BUTTON_LOOKS:
        for piece, canvas in push_button(look).items():
            bitmaps["BMP_BUTTON_" + piece + look] = canvas.rgb_rows(tinted)

    entries = []
    for name in sorted(bitmaps):
        data = bmp24(bitmaps[name])
        with open(os.path.join(HERE, name.lower() + ".bmp"), "wb") as f:
            f.write(data)
        entries.append((name, name.lower() + ".bmp", data))
    write_pictures(entries, ICONS, "make_skin.py", "kSkinData", "kSkinPictures", "skin_images.inc")

    # How close the default tint comes back to the design (the packed form rounds).
    print("wrote %d pictures; the default tint is within %d of the design" % (len(entries), worst[0]))


if __name__ == "__main__":
    main()
