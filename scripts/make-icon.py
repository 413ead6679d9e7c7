#!/usr/bin/env python3
"""Draws the launcher's icon and writes it as launcher/launcher.ico.

A rocket taking off to the upper right: one 32x32 image in 32-bit colour with
alpha. The shapes are signed distance functions, sampled 4x4 times per pixel
for smooth edges, so the picture can be changed here and regenerated instead
of being edited by hand. Standard library only.

Usage: scripts/make-icon.py [output.ico]
"""

import math
import os
import struct
import sys

SIZE = 32
SUBSAMPLES = 4

# The rocket's own frame: u runs from tail to nose, v across the body.
# It is turned 45 degrees so that it flies to the upper right, and drawn 1.3
# times its own size so that it reaches from corner to corner.
ANGLE = math.radians(45)
SCALE = 1.3
MIDDLE_U = -2.5  # half way between the flame's end and the nose
CENTRE = (16 - MIDDLE_U * SCALE * math.cos(ANGLE), 16 + MIDDLE_U * SCALE * math.sin(ANGLE))
# The width of the dark outline, in pixels.
LINE = 0.8

OUTLINE = (0x1F, 0x2A, 0x44)
BODY = (0xEC, 0xF0, 0xF4)
BODY_SHADE = (0xB8, 0xC2, 0xCC)
RED = (0xE0, 0x3A, 0x3E)
GLASS = (0x3B, 0x9A, 0xE8)
GLASS_SHINE = (0xC8, 0xE8, 0xFF)
FLAME_OUTER = (0xF5, 0x8A, 0x1F)
FLAME_INNER = (0xFF, 0xE0, 0x4A)


def to_rocket(x, y):
    """Screen point (y down) to the rocket's frame (u to the nose, v to its left)."""
    dx, dy = (x - CENTRE[0]) / SCALE, (CENTRE[1] - y) / SCALE
    c, s = math.cos(ANGLE), math.sin(ANGLE)
    return dx * c + dy * s, -dx * s + dy * c


def circle(u, v, cu, cv, r):
    return math.hypot(u - cu, v - cv) - r


def polygon(u, v, points):
    """Signed distance to a simple polygon: negative inside."""
    best = float("inf")
    inside = False
    n = len(points)
    for i in range(n):
        (au, av), (bu, bv) = points[i], points[(i + 1) % n]
        eu, ev = bu - au, bv - av
        wu, wv = u - au, v - av
        t = max(0.0, min(1.0, (wu * eu + wv * ev) / (eu * eu + ev * ev)))
        best = min(best, math.hypot(wu - eu * t, wv - ev * t))
        if (av > v) != (bv > v) and u < au + (v - av) * eu / ev:
            inside = not inside
    return -best if inside else best


def body_outline():
    """The hull: straight sides, a rounded tail and a pointed nose."""
    half = 3.6
    tail, shoulder, nose = -6.5, 1.5, 10.5
    points = [(tail, -half + 0.8), (tail - 0.6, 0.0), (tail, half - 0.8)]
    points.append((shoulder, half))
    steps = 8
    for i in range(1, steps):
        t = i / steps
        # An ogive: the sides bend in ever faster towards the tip.
        points.append((shoulder + (nose - shoulder) * t, half * math.sqrt(1 - t * t)))
    points.append((nose, 0.0))
    for i in range(steps - 1, 0, -1):
        t = i / steps
        points.append((shoulder + (nose - shoulder) * t, -half * math.sqrt(1 - t * t)))
    points.append((shoulder, -half))
    return points


HULL = body_outline()
FIN_LEFT = [(-1.5, 3.0), (-8.2, 7.6), (-8.2, 3.0)]
FIN_RIGHT = [(u, -v) for u, v in FIN_LEFT]
FLAME = [(-6.0, 2.4), (-11.5, 1.6), (-15.5, 0.0), (-11.5, -1.6), (-6.0, -2.4)]
FLAME_CORE = [(-6.0, 1.3), (-10.0, 0.8), (-12.6, 0.0), (-10.0, -0.8), (-6.0, -1.3)]
NOSE_CAP_FROM = 6.0


def colour_at(x, y):
    """The colour of one sample point, or None where the icon is transparent."""
    u, v = to_rocket(x, y)
    hull = polygon(u, v, HULL)
    fins = min(polygon(u, v, FIN_LEFT), polygon(u, v, FIN_RIGHT))
    flame = polygon(u, v, FLAME)
    window = circle(u, v, 2.2, 0.0, 1.9)
    line = LINE / SCALE

    if hull < 0:
        if window < 0:
            if circle(u, v, 2.8, 0.6, 0.7) < 0:
                return GLASS_SHINE
            return GLASS
        if window < line:
            return OUTLINE
        if u > NOSE_CAP_FROM:
            return RED if hull < -line else OUTLINE
        if hull > -line:
            return OUTLINE
        if abs(u - NOSE_CAP_FROM) < line / 2:
            return OUTLINE
        # Light from the upper left: the right-hand side of the hull is shaded.
        return BODY_SHADE if v < -1.6 else BODY
    if hull < line:
        return OUTLINE
    if fins < 0:
        return RED if fins < -line * 0.8 else OUTLINE
    if fins < line:
        return OUTLINE
    if flame < 0:
        return FLAME_INNER if polygon(u, v, FLAME_CORE) < 0 else FLAME_OUTER
    return None


def render():
    """Rows top-down of (r, g, b, a) with straight (not premultiplied) alpha."""
    rows = []
    n = SUBSAMPLES * SUBSAMPLES
    for py in range(SIZE):
        row = []
        for px in range(SIZE):
            r = g = b = covered = 0
            for sy in range(SUBSAMPLES):
                for sx in range(SUBSAMPLES):
                    c = colour_at(px + (sx + 0.5) / SUBSAMPLES, py + (sy + 0.5) / SUBSAMPLES)
                    if c is not None:
                        r, g, b, covered = r + c[0], g + c[1], b + c[2], covered + 1
            if covered == 0:
                row.append((0, 0, 0, 0))
            else:
                row.append((round(r / covered), round(g / covered), round(b / covered),
                            round(255 * covered / n)))
        rows.append(row)
    return rows


def ico_bytes(rows):
    """One image: ICONDIR, one ICONDIRENTRY, then a DIB with colour and mask."""
    xor = bytearray()
    for row in reversed(rows):  # DIB rows run bottom-up
        for r, g, b, a in row:
            xor += bytes((b, g, r, a))
    # The 1-bit mask is for renderers without alpha: set bits are transparent.
    mask = bytearray()
    for row in reversed(rows):
        bits = 0
        for x, (_, _, _, a) in enumerate(row):
            if a < 128:
                bits |= 1 << (31 - x)
        mask += struct.pack(">I", bits)  # a row is 32 bits, already 4-byte aligned
    # The DIB's height counts the colour image and the mask together.
    header = struct.pack("<IiiHHIIiiII", 40, SIZE, 2 * SIZE, 1, 32, 0, len(xor) + len(mask),
                         0, 0, 0, 0)
    image = header + xor + mask
    icondir = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", SIZE, SIZE, 0, 0, 1, 32, len(image), 6 + 16)
    return icondir + entry + image


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "launcher", "launcher.ico")
    with open(out, "wb") as f:
        f.write(ico_bytes(render()))
    print(f"Wrote {out}")


if __name__ == "__main__":
    main()
