#!/usr/bin/env python3
"""Draws the product mark into resources/icons (PNG sizes, .ico and .icns wrapping PNG data).

The mark: a white document with a chamfered top-right corner on a dark slate ground, a detached
emerald corner tag, and three bars of different lengths cut into the document.
Run from anywhere: python3 tools/icons/make_icons.py
"""
import os
import struct
import zlib

SLATE = (0x0F, 0x17, 0x2A)
WHITE = (0xFF, 0xFF, 0xFF)
EMERALD = (0x10, 0xB9, 0x81)

# Geometry on a 512 x 512 canvas.
DOC = (136, 88, 376, 424)      # left, top, right, bottom
CHAMFER = 88                   # size of the cut top-right corner
TAG_GAP = 18                   # gap between the document's cut and the detached tag
BARS = [(176, 250, 336, 278), (176, 306, 304, 334), (176, 362, 272, 390)]
RADIUS = 96                    # rounded ground


def color_at(x, y):
    # Rounded square ground; outside it is transparent.
    r = RADIUS
    cx = min(max(x, r), 512 - r)
    cy = min(max(y, r), 512 - r)
    if (x - cx) ** 2 + (y - cy) ** 2 > r * r:
        return None
    l, t, rt, b = DOC
    # Points of the document: inside the box and below the chamfer line x - y <= rt - CHAMFER - t.
    inside_doc = l <= x <= rt and t <= y <= b and (x - y) <= (rt - CHAMFER) - t
    if inside_doc:
        for bl, bt, br, bb in BARS:
            if bl <= x <= br and bt <= y <= bb:
                return SLATE
        return WHITE
    # The detached tag: the cut-off corner triangle, moved out by the gap.
    tx, ty = x - TAG_GAP * 0.7, y + TAG_GAP * 0.7
    if tx <= rt and ty >= t and (tx - ty) >= (rt - CHAMFER) - t + TAG_GAP:
        return EMERALD
    return SLATE


def render(size, samples=4):
    rows = []
    scale = 512.0 / size
    for py in range(size):
        row = bytearray()
        for px in range(size):
            acc = [0, 0, 0, 0]
            for sy in range(samples):
                for sx in range(samples):
                    x = (px + (sx + 0.5) / samples) * scale
                    y = (py + (sy + 0.5) / samples) * scale
                    c = color_at(x, y)
                    if c is not None:
                        acc[0] += c[0]
                        acc[1] += c[1]
                        acc[2] += c[2]
                        acc[3] += 255
            n = samples * samples
            a = acc[3] // n
            if a:
                row += bytes((acc[0] * 255 // acc[3], acc[1] * 255 // acc[3], acc[2] * 255 // acc[3], a))
            else:
                row += bytes((0, 0, 0, 0))
        rows.append(bytes(row))
    return rows


def png(size):
    rows = render(size)
    raw = b"".join(b"\x00" + r for r in rows)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def ico(pngs):
    header = struct.pack("<HHH", 0, 1, len(pngs))
    offset = 6 + 16 * len(pngs)
    entries, blobs = b"", b""
    for size, data in pngs:
        entries += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(data), offset + len(blobs))
        blobs += data
    return header + entries + blobs


def icns(entries):
    body = b"".join(kind + struct.pack(">I", len(data) + 8) + data for kind, data in entries)
    return b"icns" + struct.pack(">I", len(body) + 8) + body


def main():
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "resources", "icons")
    os.makedirs(out, exist_ok=True)
    images = {s: png(s) for s in (32, 48, 128, 256)}
    for name, size in (("32x32.png", 32), ("128x128.png", 128), ("128x128@2x.png", 256), ("48x48.png", 48)):
        with open(os.path.join(out, name), "wb") as f:
            f.write(images[size])
    with open(os.path.join(out, "icon.ico"), "wb") as f:
        f.write(ico([(32, images[32]), (48, images[48]), (256, images[256])]))
    with open(os.path.join(out, "icon.icns"), "wb") as f:
        f.write(icns([(b"ic07", images[128]), (b"ic08", images[256])]))


if __name__ == "__main__":
    main()
