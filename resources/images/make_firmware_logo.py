#!/usr/bin/env python3
"""Draws firmware-logo.png, the picture of the firmware download window: a chip
with pins and a downward arrow. Python's standard library only; run it again
after changing the drawing."""
import struct
import zlib
from pathlib import Path

W, H = 104, 96          # twice the window's 52 x 48, sharp on high-density screens
SS = 4                  # supersampling per axis, for smooth edges

BODY = (0x2F, 0x5D, 0x8C)
PIN = (0x8A, 0x9B, 0xAD)
ARROW = (0xFF, 0xFF, 0xFF)
ACCENT = (0x3C, 0xB3, 0x71)


def inside_round_rect(x, y, x0, y0, x1, y1, r):
    if x < x0 or x > x1 or y < y0 or y > y1:
        return False
    cx = min(max(x, x0 + r), x1 - r)
    cy = min(max(y, y0 + r), y1 - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def colour_at(x, y):
    """The colour of a point (in logo pixels), or None for transparent."""
    # The arrow (on top): a shaft and a head pointing down, in the chip's middle.
    if 46 <= x <= 58 and 26 <= y <= 52:
        return ARROW
    if 34 <= y <= 70 and y >= 52 and abs(x - 52) <= (70 - y) * 1.0 and y <= 70:
        return ARROW
    # The bar the arrow lands on.
    if 36 <= x <= 68 and 73 <= y <= 77:
        return ACCENT
    # The chip body.
    if inside_round_rect(x, y, 18, 12, 86, 84, 8):
        return BODY
    # Pins on the left and right sides.
    for py in range(20, 80, 12):
        if py <= y <= py + 5 and (6 <= x <= 18 or 86 <= x <= 98):
            return PIN
    return None


def render():
    rows = []
    for j in range(H):
        row = bytearray([0])  # filter type: none
        for i in range(W):
            r = g = b = a = 0
            for sj in range(SS):
                for si in range(SS):
                    c = colour_at(i + (si + 0.5) / SS, j + (sj + 0.5) / SS)
                    if c is not None:
                        r += c[0]; g += c[1]; b += c[2]; a += 1
            n = SS * SS
            if a:
                row += bytes((r // a, g // a, b // a, 255 * a // n))
            else:
                row += bytes((0, 0, 0, 0))
        rows.append(bytes(row))
    return b"".join(rows)


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


def main():
    raw = render()
    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", W, H, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(raw, 9))
    png += chunk(b"IEND", b"")
    out = Path(__file__).with_name("firmware-logo.png")
    out.write_bytes(png)
    print(f"{out}: {W} x {H}, {len(png)} bytes")


if __name__ == "__main__":
    main()
