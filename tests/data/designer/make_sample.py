#!/usr/bin/env python3
"""Writes sample-v1.wt from docs/template-format.md alone, without the
program's own writer, so that a test can prove the document is complete."""
import struct
import sys
import zlib


def png_rgb(pixels, width, height):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    raw = b"".join(b"\x00" + bytes(c for p in pixels[y * width:(y + 1) * width] for c in p) for y in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def blob(data):
    return struct.pack("<I", len(data)) + data


def guid(text):
    h = bytes.fromhex(text.strip("{}").replace("-", ""))
    return h[3::-1] + h[5:3:-1] + h[7:5:-1] + h[8:]


def layer(kind, flags, x, y, w, h, border=0, border_width=1, fill=0x1FFFFFFF, tag=0, gid=b"\0" * 16,
          user=b"", text="", font="Arial", size=12.0, font_colour=0, style=0, align=0, layout=0, shape=0,
          picture=b""):
    return (struct.pack("<BBiiiiIiIi", kind, flags, x, y, w, h, border, border_width, fill, tag) + gid
            + blob(user) + blob(text.encode()) + blob(font.encode())
            + struct.pack("<dIBBBiI", size, font_colour, style, align, layout, shape, 0) + blob(picture))


name = b"2.9 BWR"
template = bytes([len(name)]) + name.ljust(255, b"\0") + struct.pack("<Iii", 0x0000FF, 296, 128)
barcode = bytes([0, 6]) + b"123456".ljust(255, b"\0") + bytes([0, 0, 0]) + struct.pack("<i", 30)
assert len(template) == 268 and len(barcode) == 264

layers = [
    layer(0, 0x1B, 0, 0, 2, 1, picture=png_rgb([(255, 0, 0), (0, 0, 255)], 2, 1)),
    layer(0, 0x13, -3, 4, 50, 60, gid=guid("{CC393DBB-1F87-220D-D5A9-C4760A49C498}"), user=barcode,
          picture=png_rgb([(0, 0, 0)] * 4, 2, 2)),
    layer(4, 0x53, 40, 40, 120, 42, border=0x1FFFFFFF, border_width=0, text="Grüße", font="Microsoft YaHei",
          style=1, align=2, layout=2),
]
layers[0] = layers[0][:struct.calcsize("<BBiiiiIiIi") + 16] + blob(template) + layers[0][struct.calcsize("<BBiiiiIiIi") + 16 + 4:]

body = struct.pack("<IBII", 0x0000FF, 0, 2, len(layers)) + b"".join(blob(l) for l in layers)
head = b"KVWT\r\n\x1a\n" + struct.pack("<HHI", 1, 0, len(body))
data = head + body
data += struct.pack("<I", zlib.crc32(data))
with open(sys.argv[1] if len(sys.argv) > 1 else "sample-v1.wt", "wb") as f:
    f.write(data)
