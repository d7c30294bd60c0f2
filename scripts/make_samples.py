#!/usr/bin/python3
"""Draws the demo pictures in samples/ (24-bit BMP, white cells on dark borders)
and a small fluorescence stack (OME-TIFF, 16-bit) for the Python example.

Run from the repository root: /usr/bin/python3 scripts/make_samples.py
The pictures are committed; this script only documents how they were made.
"""
import random
import struct

WHITE = (255, 255, 255)


def write_bmp(path, width, height, pixel):
    """pixel(x, y) -> (r, g, b); writes a bottom-up 24-bit BMP."""
    row_size = (width * 3 + 3) // 4 * 4
    data = bytearray()
    for y in range(height - 1, -1, -1):
        row = bytearray()
        for x in range(width):
            r, g, b = pixel(x, y)
            row += bytes((b, g, r))
        row += bytes(row_size - len(row))
        data += row
    header = struct.pack('<2sIHHI', b'BM', 54 + len(data), 0, 0, 54)
    info = struct.pack('<IiiHHIIiiII', 40, width, height, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    with open(path, 'wb') as out:
        out.write(header + info + data)


def grid(x, y):
    # 4 x 3 square cells, 38 px wide, on 3-px slate borders: 12 cells.
    border = (64, 64, 96)
    return border if x % 40 < 2 or y % 40 < 2 else WHITE


def tissue_picture():
    # Irregular cells: pixels nearest the same seed form a cell, and a pixel is
    # border where its right or lower neighbour belongs to another seed.
    rng = random.Random(2026)
    width, height = 240, 160
    seeds = [(rng.uniform(0, width), rng.uniform(0, height)) for _ in range(40)]

    def owner(x, y):
        return min(range(len(seeds)), key=lambda i: (seeds[i][0] - x) ** 2 + (seeds[i][1] - y) ** 2)

    owners = [[owner(x, y) for x in range(width)] for y in range(height)]

    def pixel(x, y):
        o = owners[y][x]
        if (x + 1 < width and owners[y][x + 1] != o) or (y + 1 < height and owners[y + 1][x] != o):
            return (120, 30, 40)
        return WHITE

    return width, height, pixel


def neck(x, y):
    # Two round cells joined by a narrow neck: one cell until a line splits it.
    def inside(cx, cy, r):
        return (x - cx) ** 2 + (y - cy) ** 2 <= r * r
    if inside(50, 50, 40) or inside(130, 50, 40) or (80 <= x <= 100 and 45 <= y <= 55):
        return WHITE
    return (30, 90, 60)


def nuclei_stack(path):
    # 2 time points x 3 z planes x 2 channels (DAPI, GFP) of 96 x 128: blurred
    # nuclei about 16 px across, two pairs touching, sharpest at z 2, moving a
    # little between time points, on a noisy background; GFP a dimmer glow
    # around each.
    import numpy
    import scipy.ndimage
    import tifffile
    rng = numpy.random.default_rng(2026)
    height, width = 96, 128
    centres = [(20, 20), (22, 60), (24, 100), (52, 30), (52, 45), (60, 84), (60, 99), (80, 22), (82, 64), (78, 110)]
    ys, xs = numpy.mgrid[:height, :width]
    radii, brightness = rng.uniform(7, 9, len(centres)), rng.uniform(0.7, 1.0, len(centres))
    stack = numpy.zeros((2, 3, 2, height, width), numpy.uint16)
    for t in range(2):
        nuclei = numpy.zeros((height, width))
        glow = numpy.zeros((height, width))
        for (y, x), r, b in zip(centres, radii, brightness):
            y, x = y + 2 * t, x + t
            nuclei = numpy.maximum(nuclei, ((ys - y) ** 2 + (xs - x) ** 2 <= r * r) * b)
            glow = numpy.maximum(glow, ((ys - y) ** 2 + (xs - x) ** 2 <= (1.6 * r) ** 2) * 0.5)
        for z, (sigma, gain) in enumerate([(2.5, 0.6), (1.2, 1.0), (2.0, 0.7)]):
            for c, (signal, peak) in enumerate([(nuclei, 30000), (glow, 9000)]):
                plane = scipy.ndimage.gaussian_filter(signal, sigma) * peak * gain
                plane += rng.normal(1500, 300, (height, width))
                stack[t, z, c] = numpy.clip(numpy.rint(plane), 0, 65535)
    tifffile.imwrite(path, stack, metadata={'axes': 'TZCYX', 'Channel': {'Name': ['DAPI', 'GFP']}})


if __name__ == '__main__':
    write_bmp('samples/grid.bmp', 161, 121, grid)
    w, h, p = tissue_picture()
    write_bmp('samples/tissue.bmp', w, h, p)
    write_bmp('samples/neck.bmp', 180, 100, neck)
    nuclei_stack('samples/nuclei.ome.tif')
