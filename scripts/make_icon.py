#!/usr/bin/python3
"""Draws the Isletrix application icon as PNG files at the sizes installed.

The icon: a black square crossed by a broad white band from the lower-left to
the upper-right corner, a blue square at the top left and a red square at the
bottom right. Plain colours only (no smoothing) so every size stays crisp.

Run from anywhere: python3 scripts/make_icon.py
"""
import pathlib
import struct
import zlib

SIZES = (32, 48, 64)
BLACK, WHITE = (0, 0, 0), (255, 255, 255)
BLUE, RED = (0, 0, 255), (255, 0, 0)
OUT_DIR = pathlib.Path(__file__).resolve().parent.parent / "resources" / "icons"


def pixel(x, y, n):
    last = n - 1
    band_half_width = round(n * 0.16)
    lo, hi = round(n * 0.09), round(n * 0.34)  # small square's extent
    if abs(x + y - last) <= band_half_width:
        return WHITE
    if lo <= x < hi and lo <= y < hi:
        return BLUE
    if last - hi < x <= last - lo and last - hi < y <= last - lo:
        return RED
    return BLACK


def png(n):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    rows = b"".join(
        b"\x00" + bytes(c for x in range(n) for c in pixel(x, y, n)) for y in range(n))
    header = struct.pack(">IIBBBBB", n, n, 8, 2, 0, 0, 0)  # 8-bit RGB
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


def main():
    OUT_DIR.mkdir(parents=True, exist_ok=True)
    for n in SIZES:
        (OUT_DIR / f"isletrix-{n}.png").write_bytes(png(n))


if __name__ == "__main__":
    main()
