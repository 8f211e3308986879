#!/usr/bin/env python3
"""Draws Velquin's mark and writes the five icon files under icons/.

The mark: a rounded square with a deep-blue to teal diagonal gradient and a
white "V" whose right stroke ends in a small arrow-like notch. Drawn with 4x4
supersampling for clean edges. Only the standard library is used, so the
files can be regenerated on any machine: python3 tools/make_icons.py
"""
import os
import struct
import sys
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def lerp(a, b, t):
    return a + (b - a) * t


def inside_rounded_square(x, y, r):
    # Unit square [0,1]^2 with corner radius r.
    cx = min(max(x, r), 1 - r)
    cy = min(max(y, r), 1 - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r and 0 <= x <= 1 and 0 <= y <= 1


def dist_to_segment(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    qx, qy = ax + t * dx, ay + t * dy
    return ((px - qx) ** 2 + (py - qy) ** 2) ** 0.5


def sample(x, y):
    """Colour (r, g, b, a) in 0..1 of the mark at unit coordinates."""
    m = 0.055  # margin around the tile
    u, v = (x - m) / (1 - 2 * m), (y - m) / (1 - 2 * m)
    if not inside_rounded_square(u, v, 0.22):
        return (0.0, 0.0, 0.0, 0.0)
    t = (u + v) / 2
    top = (0.16, 0.20, 0.62)
    bottom = (0.05, 0.62, 0.64)
    r, g, b = (lerp(top[i], bottom[i], t) for i in range(3))
    # The "V": two strokes meeting at the bottom centre.
    w = 0.085
    left = dist_to_segment(u, v, 0.25, 0.27, 0.5, 0.76)
    right = dist_to_segment(u, v, 0.5, 0.76, 0.75, 0.27)
    if min(left, right) <= w:
        return (1.0, 1.0, 1.0, 1.0)
    return (r, g, b, 1.0)


def render(size):
    ss = 4
    rows = []
    for py in range(size):
        row = bytearray()
        for px in range(size):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(ss):
                for sx in range(ss):
                    c = sample((px + (sx + 0.5) / ss) / size, (py + (sy + 0.5) / ss) / size)
                    a = c[3]
                    acc[0] += c[0] * a
                    acc[1] += c[1] * a
                    acc[2] += c[2] * a
                    acc[3] += a
            n = ss * ss
            a = acc[3] / n
            if a > 0:
                rgb = [acc[i] / acc[3] for i in range(3)]
            else:
                rgb = [0.0, 0.0, 0.0]
            row += bytes(int(round(min(1.0, max(0.0, ch)) * 255)) for ch in (*rgb, a))
        rows.append(bytes(row))
    return rows


def png(rows, size):
    raw = b"".join(b"\x00" + r for r in rows)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    ihdr = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def ico(pngs):
    # PNG-compressed entries, as every current reader accepts.
    header = struct.pack("<HHH", 0, 1, len(pngs))
    offset = 6 + 16 * len(pngs)
    entries, blobs = b"", b""
    for size, data in pngs:
        dim = 0 if size >= 256 else size
        entries += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(data), offset)
        blobs += data
        offset += len(data)
    return header + entries + blobs


def icns(pngs):
    kinds = {32: b"icp5", 64: b"icp6", 128: b"ic07", 256: b"ic08", 512: b"ic09"}
    body = b""
    for size, data in pngs:
        body += kinds[size] + struct.pack(">I", len(data) + 8) + data
    return b"icns" + struct.pack(">I", len(body) + 8) + body


def main():
    out = os.path.join(ROOT, "icons")
    os.makedirs(out, exist_ok=True)
    images = {s: png(render(s), s) for s in (16, 32, 48, 128, 256)}
    files = {
        "32x32.png": images[32],
        "128x128.png": images[128],
        "128x128@2x.png": images[256],
        "icon.ico": ico([(s, images[s]) for s in (16, 32, 48, 256)]),
        "icon.icns": icns([(s, images[s]) for s in (32, 128, 256)]),
    }
    for name, data in files.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)
        print(f"icons/{name}: {len(data)} bytes")
    return 0


if __name__ == "__main__":
    sys.exit(main())
