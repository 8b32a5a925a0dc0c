#!/usr/bin/env python3
"""Draws the window's two pictures and the application icon.

    python3 res/gen/make_pictures.py [output folder, default: res/]

Writes background.png (PNG resource 168), ring.png (PNG resource 169) and
AutoUpdate.ico (icon group 172). Only the standard library is used: shapes
are sampled 4 x 4 times per pixel for smooth edges, and the PNG and ICO
containers are written by hand (zlib for the PNG deflate stream and CRCs).
The outputs are committed; run this again only to change the artwork.
"""
import math
import os
import struct
import sys
import zlib

SIZE = 298
CENTRE = SIZE / 2.0  # 149.0: the ring turns about this point
SUB = 4              # samples per pixel along each axis

# Panel of the background picture (inclusive pixel bounds).
PANEL_LEFT, PANEL_TOP, PANEL_RIGHT, PANEL_BOTTOM = 28, 33, 269, 278
STRIP_TOP = 243      # the darker strip under the texts (drawn at y 253)

DARK_ORANGE = (112, 46, 6)
ORANGE = (236, 124, 26)
STRIP = (58, 22, 2)
YELLOW = (255, 228, 36)


def blend(dst, colour, alpha):
    """Source-over blend of straight-alpha `colour` (0..1 alpha) onto dst."""
    r, g, b, a = dst
    out_a = alpha + a * (1.0 - alpha)
    if out_a <= 0.0:
        return (0.0, 0.0, 0.0, 0.0)
    mix = lambda s, d: (s * alpha + d * a * (1.0 - alpha)) / out_a
    return (mix(colour[0], r), mix(colour[1], g), mix(colour[2], b), out_a)


def coverage(size, inside, box):
    """Fraction of each pixel's samples for which inside(x, y) holds, only
    evaluated within box = (x0, y0, x1, y1) (inclusive pixels)."""
    x0, y0, x1, y1 = box
    cov = {}
    step = 1.0 / SUB
    offsets = [(i + 0.5) * step for i in range(SUB)]
    for py in range(max(0, y0), min(size - 1, y1) + 1):
        for px in range(max(0, x0), min(size - 1, x1) + 1):
            hits = 0
            for oy in offsets:
                for ox in offsets:
                    if inside(px + ox, py + oy):
                        hits += 1
            if hits:
                cov[(px, py)] = hits / float(SUB * SUB)
    return cov


def paint(pixels, size, cov, colour, alpha):
    for (px, py), c in cov.items():
        i = py * size + px
        pixels[i] = blend(pixels[i], colour, alpha * c)


def rounded_rect(x0, y0, x1, y1, radius):
    """Inside test of a rectangle [x0, x1] x [y0, y1] with rounded corners."""
    def inside(x, y):
        if x < x0 or x > x1 or y < y0 or y > y1:
            return False
        cx = min(max(x, x0 + radius), x1 - radius)
        cy = min(max(y, y0 + radius), y1 - radius)
        return (x - cx) ** 2 + (y - cy) ** 2 <= radius * radius
    return inside


def annulus(cx, cy, inner, outer, gap=None):
    """Ring between two radii; gap = (start, end) in degrees clockwise from
    twelve o'clock, left open, with round ends."""
    mid = (inner + outer) / 2.0
    half = (outer - inner) / 2.0
    ends = []
    if gap:
        for deg in gap:
            a = math.radians(deg)
            ends.append((cx + mid * math.sin(a), cy - mid * math.cos(a)))

    def inside(x, y):
        dx, dy = x - cx, y - cy
        d = math.hypot(dx, dy)
        if gap:
            for ex, ey in ends:
                if (x - ex) ** 2 + (y - ey) ** 2 <= half * half:
                    return True
        if d < inner or d > outer:
            return False
        if gap:
            ang = math.degrees(math.atan2(dx, -dy)) % 360.0
            if gap[0] < ang < gap[1]:
                return False
        return True
    return inside


def polygon(points):
    def inside(x, y):
        result = False
        n = len(points)
        for i in range(n):
            xa, ya = points[i]
            xb, yb = points[(i + 1) % n]
            if (ya > y) != (yb > y):
                xc = xa + (y - ya) * (xb - xa) / (yb - ya)
                if x < xc:
                    result = not result
        return result
    return inside


def emblem(cx, cy, scale):
    """A faceted "V" inside a diamond outline: the publisher's mark."""
    s = scale
    outer = polygon([(cx, cy - 40 * s), (cx + 34 * s, cy), (cx, cy + 40 * s), (cx - 34 * s, cy)])
    hole = polygon([(cx, cy - 31 * s), (cx + 25 * s, cy), (cx, cy + 31 * s), (cx - 25 * s, cy)])
    vee = polygon([(cx - 20 * s, cy - 14 * s), (cx - 11 * s, cy - 14 * s), (cx, cy + 8 * s),
                   (cx + 11 * s, cy - 14 * s), (cx + 20 * s, cy - 14 * s), (cx, cy + 24 * s)])
    return lambda x, y: (outer(x, y) and not hole(x, y)) or vee(x, y)


def transparent(size):
    return [(0.0, 0.0, 0.0, 0.0)] * (size * size)


def draw_background():
    px = transparent(SIZE)
    box = (PANEL_LEFT, PANEL_TOP, PANEL_RIGHT, PANEL_BOTTOM)
    # The panel's edges are pixel edges: right and bottom pixels included.
    panel = rounded_rect(PANEL_LEFT, PANEL_TOP, PANEL_RIGHT + 1, PANEL_BOTTOM + 1, 12)
    paint(px, SIZE, coverage(SIZE, panel, box), DARK_ORANGE, 0.80)
    # A faint lighter rim along the panel's edge.
    rim = lambda x, y: panel(x, y) and not rounded_rect(PANEL_LEFT + 2, PANEL_TOP + 2,
                                                      PANEL_RIGHT - 1, PANEL_BOTTOM - 1, 10)(x, y)
    paint(px, SIZE, coverage(SIZE, rim, box), ORANGE, 0.55)
    # The darker strip under the texts, inside the panel's bottom corners.
    strip = lambda x, y: panel(x, y) and y >= STRIP_TOP
    paint(px, SIZE, coverage(SIZE, strip, (PANEL_LEFT, STRIP_TOP, PANEL_RIGHT, PANEL_BOTTOM)),
          STRIP, 0.75)
    # The orange ring the yellow one turns over, and the emblem in its middle.
    ring = annulus(CENTRE, CENTRE, 80.0, 90.0)
    paint(px, SIZE, coverage(SIZE, ring, (55, 55, 243, 243)), ORANGE, 0.85)
    paint(px, SIZE, coverage(SIZE, emblem(CENTRE, CENTRE, 1.0), (100, 100, 198, 198)), ORANGE, 0.95)
    return px


def draw_ring():
    px = transparent(SIZE)
    # Open between 25 and 70 degrees clockwise from twelve o'clock: near the
    # top right. Centred on the picture so it turns in place.
    ring = annulus(CENTRE, CENTRE, 79.0, 91.0, gap=(25.0, 70.0))
    paint(px, SIZE, coverage(SIZE, ring, (56, 56, 241, 241)), YELLOW, 1.0)
    return px


def draw_icon(size):
    px = transparent(size)
    k = size / 32.0
    body = rounded_rect(0.5 * k, 0.5 * k, size - 0.5 * k, size - 0.5 * k, 6 * k)
    paint(px, size, coverage(size, body, (0, 0, size - 1, size - 1)), DARK_ORANGE, 1.0)
    c = size / 2.0
    ring = annulus(c, c, 9.0 * k, 12.5 * k, gap=(25.0, 70.0))
    paint(px, size, coverage(size, ring, (0, 0, size - 1, size - 1)), YELLOW, 1.0)
    paint(px, size, coverage(size, emblem(c, c, 0.17 * k), (0, 0, size - 1, size - 1)), ORANGE, 1.0)
    return px


def to_bytes(pixel):
    r, g, b, a = pixel
    q = lambda v: max(0, min(255, int(round(v))))
    if a <= 0.0:
        return (0, 0, 0, 0)
    return (q(r), q(g), q(b), q(a * 255.0))


def write_png(path, size, pixels):
    rows = bytearray()
    for y in range(size):
        rows.append(0)  # filter: none
        for x in range(size):
            rows.extend(to_bytes(pixels[y * size + x]))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)  # 8-bit RGBA
    data = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + chunk(b"IEND", b""))
    with open(path, "wb") as f:
        f.write(data)


def icon_image(size, pixels):
    """One 32-bit icon image: BITMAPINFOHEADER, bottom-up BGRA, AND mask."""
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    xor = bytearray()
    mask_row = ((size + 31) // 32) * 4
    mask = bytearray()
    for y in range(size - 1, -1, -1):
        row_mask = bytearray(mask_row)
        for x in range(size):
            r, g, b, a = to_bytes(pixels[y * size + x])
            xor.extend((b, g, r, a))
            if a == 0:
                row_mask[x // 8] |= 0x80 >> (x % 8)
        mask.extend(row_mask)
    return header + bytes(xor) + bytes(mask)


def write_ico(path, sizes):
    images = [icon_image(s, draw_icon(s)) for s in sizes]
    out = struct.pack("<HHH", 0, 1, len(sizes))
    offset = 6 + 16 * len(sizes)
    for s, img in zip(sizes, images):
        out += struct.pack("<BBBBHHII", s % 256, s % 256, 0, 0, 1, 32, len(img), offset)
        offset += len(img)
    with open(path, "wb") as f:
        f.write(out + b"".join(images))


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..")
    write_png(os.path.join(folder, "background.png"), SIZE, draw_background())
    write_png(os.path.join(folder, "ring.png"), SIZE, draw_ring())
    write_ico(os.path.join(folder, "AutoUpdate.ico"), [128, 64, 48, 32, 24, 16])


if __name__ == "__main__":
    main()
