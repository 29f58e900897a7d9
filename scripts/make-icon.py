#!/usr/bin/env python3
"""Draws Quillon's 256x256 window icon and writes it as an RGBA PNG.

The artwork: a rounded indigo tile with a white ring (the "Q") whose tail is a
USB trace running out to a node. Run once; the PNG is compiled into the program.
"""
import math
import struct
import sys
import zlib

N = 256


def smooth(d):
    # coverage from a signed distance (pixels), 1 px soft edge
    return max(0.0, min(1.0, 0.5 - d))


def rounded_box(x, y, cx, cy, hw, hh, r):
    qx = abs(x - cx) - hw + r
    qy = abs(y - cy) - hh + r
    return math.hypot(max(qx, 0), max(qy, 0)) + min(max(qx, qy), 0) - r


def segment(x, y, ax, ay, bx, by):
    px, py = x - ax, y - ay
    vx, vy = bx - ax, by - ay
    t = max(0.0, min(1.0, (px * vx + py * vy) / (vx * vx + vy * vy)))
    return math.hypot(px - vx * t, py - vy * t)


def pixel(x, y):
    tile = smooth(rounded_box(x, y, 128, 128, 120, 120, 52))
    if tile <= 0:
        return (0, 0, 0, 0)
    t = y / N
    bg = (int(52 + 20 * t), int(64 + 10 * t), int(168 - 40 * t))
    ring = smooth(abs(math.hypot(x - 118, y - 116) - 58) - 13)
    tail = smooth(segment(x, y, 150, 150, 196, 196) - 13)
    node = smooth(math.hypot(x - 200, y - 200) - 20)
    fork = smooth(segment(x, y, 172, 172, 172, 118) - 7) + smooth(math.hypot(x - 172, y - 112) - 12)
    ink = min(1.0, ring + tail + node + min(1.0, fork))
    accent = (255, 196, 84)
    ink_colour = tuple(int(255 * (1 - n) + accent[i] * n) for i, n in enumerate([node * 0.9] * 3))
    r = bg[0] * (1 - ink) + ink_colour[0] * ink
    g = bg[1] * (1 - ink) + ink_colour[1] * ink
    b = bg[2] * (1 - ink) + ink_colour[2] * ink
    return (int(r), int(g), int(b), int(255 * tile))


def png(rows):
    raw = b"".join(b"\x00" + bytes(c for px in row for c in px) for row in rows)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", N, N, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


if __name__ == "__main__":
    rows = [[pixel(x + 0.5, y + 0.5) for x in range(N)] for y in range(N)]
    with open(sys.argv[1], "wb") as f:
        f.write(png(rows))
