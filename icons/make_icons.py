#!/usr/bin/env python3
"""Draws the app icon (a clock face on an indigo tile) as PNG files in several sizes.

Pure Python, no imaging library: every pixel is a supersampled test against a few shapes.
Run from anywhere: python3 icons/make_icons.py
"""
import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
SIZES = [16, 32, 48, 64, 128, 256, 512]

TOP = (0x81, 0x8C, 0xF8)      # accent-hover
BOTTOM = (0x4F, 0x46, 0xE5)   # a shade under the accent
WHITE = (0xFF, 0xFF, 0xFF)
GREEN = (0x22, 0xC5, 0x5E)


def rounded_square(x, y, radius):
    """True inside the unit tile [0,1]² with rounded corners."""
    cx = min(max(x, radius), 1 - radius)
    cy = min(max(y, radius), 1 - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2 and 0 <= x <= 1 and 0 <= y <= 1


def segment_distance(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - ax - t * dx, py - ay - t * dy)


CENTER = (0.5, 0.5)
RING_R, RING_W = 0.30, 0.055
HOUR_END = (0.5 + 0.15 * math.cos(math.radians(-150)), 0.5 + 0.15 * math.sin(math.radians(-150)))
MINUTE_END = (0.5, 0.5 - 0.21)
HAND_W = 0.055
DOT = (0.76, 0.76, 0.085)


def sample(x, y):
    """Colour (r, g, b, a) of one point of the unit tile."""
    if not rounded_square(x, y, 0.22):
        return (0, 0, 0, 0)
    d_dot = math.hypot(x - DOT[0], y - DOT[1])
    if d_dot <= DOT[2]:
        return GREEN + (255,)
    if d_dot <= DOT[2] + 0.03:  # a tile-coloured gap around the dot
        return mix(TOP, BOTTOM, y) + (255,)
    r = math.hypot(x - CENTER[0], y - CENTER[1])
    on_ring = abs(r - RING_R) <= RING_W / 2
    on_hand = (segment_distance(x, y, *CENTER, *HOUR_END) <= HAND_W / 2
               or segment_distance(x, y, *CENTER, *MINUTE_END) <= HAND_W / 2)
    if on_ring or on_hand:
        return WHITE + (255,)
    return mix(TOP, BOTTOM, y) + (255,)


def mix(a, b, t):
    return tuple(round(a[i] + (b[i] - a[i]) * t) for i in range(3))


def render(size):
    n = 4 if size <= 128 else 2  # samples per axis
    rows = []
    for j in range(size):
        row = bytearray([0])  # filter type: none
        for i in range(size):
            acc = [0, 0, 0, 0]
            for sj in range(n):
                for si in range(n):
                    r, g, b, a = sample((i + (si + 0.5) / n) / size, (j + (sj + 0.5) / n) / size)
                    acc[0] += r * a
                    acc[1] += g * a
                    acc[2] += b * a
                    acc[3] += a
            alpha = acc[3] / (n * n)
            if acc[3]:
                row += bytes((round(acc[0] / acc[3]), round(acc[1] / acc[3]), round(acc[2] / acc[3]), round(alpha)))
            else:
                row += bytes(4)
        rows.append(bytes(row))
    return png(size, size, b"".join(rows))


def png(width, height, raw):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def main():
    for size in SIZES:
        data = render(size)
        with open(os.path.join(HERE, f"icon-{size}.png"), "wb") as f:
            f.write(data)
        if size == 512:
            with open(os.path.join(HERE, "icon.png"), "wb") as f:
                f.write(data)


if __name__ == "__main__":
    main()
