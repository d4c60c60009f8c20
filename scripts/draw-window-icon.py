#!/usr/bin/env python3
"""Draws the window icon (an arrow into a tray on a blue rounded square) as a
256-pixel PNG and as an ICO file with 16, 32, 48 and 256 pixel images.
Standard library only, so no imaging package is needed."""

import struct
import sys
import zlib

TOP = (0x2D, 0x6C, 0xDF)
BOTTOM = (0x1F, 0x53, 0xB8)
SAMPLES = 4  # per axis, for smooth edges


def inside_rounded_square(x, y):
    lo, hi, r = 16.0, 240.0, 56.0
    if not (lo <= x <= hi and lo <= y <= hi):
        return False
    cx = min(max(x, lo + r), hi - r)
    cy = min(max(y, lo + r), hi - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def inside_glyph(x, y):
    # Shaft of the arrow.
    if 112 <= x <= 144 and 52 <= y <= 132:
        return True
    # Head: a triangle pointing down.
    if 120 <= y <= 176:
        half = (176 - y) * 56.0 / 56.0
        if 128 - half <= x <= 128 + half:
            return True
    # The tray below it.
    if 64 <= x <= 192 and 186 <= y <= 206:
        return True
    if 150 <= y <= 206 and (64 <= x <= 84 or 172 <= x <= 192):
        return True
    return False


def render(size):
    """RGBA rows, top to bottom, of the icon at `size` pixels."""
    scale = 256.0 / size
    rows = []
    for py in range(size):
        row = bytearray()
        for px in range(size):
            covered = white = 0
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    x = (px + (sx + 0.5) / SAMPLES) * scale
                    y = (py + (sy + 0.5) / SAMPLES) * scale
                    if inside_rounded_square(x, y):
                        covered += 1
                        if inside_glyph(x, y):
                            white += 1
            n = SAMPLES * SAMPLES
            if covered == 0:
                row += bytes((0, 0, 0, 0))
                continue
            t = (py + 0.5) / size
            base = [round(TOP[i] + (BOTTOM[i] - TOP[i]) * t) for i in range(3)]
            w = white / covered
            rgb = [round(base[i] * (1 - w) + 255 * w) for i in range(3)]
            row += bytes(rgb + [round(255 * covered / n)])
        rows.append(bytes(row))
    return rows


def png_bytes(rows, size):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    raw = b"".join(b"\x00" + row for row in rows)
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def dib_bytes(rows, size):
    """A 32-bit BMP image as an ICO entry: header, BGRA rows bottom-up, AND mask."""
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = bytearray()
    for row in reversed(rows):
        for i in range(0, len(row), 4):
            r, g, b, a = row[i:i + 4]
            pixels += bytes((b, g, r, a))
    mask_stride = ((size + 31) // 32) * 4
    mask = bytes(mask_stride * size)  # alpha decides; the mask stays clear
    return header + bytes(pixels) + mask


def ico_bytes(images):
    count = len(images)
    directory = struct.pack("<HHH", 0, 1, count)
    offset = 6 + 16 * count
    blobs = []
    for size, blob in images:
        dim = 0 if size >= 256 else size
        directory += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(blob), offset)
        offset += len(blob)
        blobs.append(blob)
    return directory + b"".join(blobs)


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: draw-window-icon.py ICON.png ICON.ico")
    png_path, ico_path = sys.argv[1], sys.argv[2]
    big = render(256)
    with open(png_path, "wb") as f:
        f.write(png_bytes(big, 256))
    entries = [(s, dib_bytes(render(s), s)) for s in (16, 32, 48)]
    entries.append((256, png_bytes(big, 256)))
    with open(ico_path, "wb") as f:
        f.write(ico_bytes(entries))


if __name__ == "__main__":
    main()
