#!/usr/bin/python3
"""Micrographs for the window's tests, with their counts made independently.

blobs16.png: 16-bit grey, 64 x 48, bright blobs on a dark, noisy background
(levels not multiples of 257); pages.tif: two 8-bit grey pages with 2 and 5
bright squares. Cells and background leave a gap of unused levels between
them, and Otsu's level lies anywhere in it (scikit-image's floating-point
answer wanders inside the gap). expected.txt holds, per picture, the gap
(the background's highest level, the cells' lowest), scikit-image's level
as a check that it falls inside, and the number of 4-connected cells that
scipy finds above any level of the gap after a one-pixel black frame.

Run with Debian's python3 (numpy, scipy, Pillow, scikit-image).
"""
import os

import numpy as np
from PIL import Image
from scipy import ndimage
from skimage.filters import threshold_otsu

OUT = os.path.join(os.path.dirname(__file__), "..", "tests", "data", "window")


def count(cells):
    framed = cells.copy()
    framed[0, :] = framed[-1, :] = False
    framed[:, 0] = framed[:, -1] = False
    _, n = ndimage.label(framed, structure=[[0, 1, 0], [1, 1, 1], [0, 1, 0]])
    return n


def gap(samples, cells):
    return int(samples[~cells].max()), int(samples[cells].min())


def otsu(samples, depth):
    # One bin per level, as Isletrix computes it; skimage's answer t means
    # "values above t are foreground" on integer bin centres.
    counts = np.bincount(samples.ravel(), minlength=1 << depth)
    return int(threshold_otsu(hist=(counts, np.arange(1 << depth))))


rng = np.random.default_rng(7)
lines = []

blobs = rng.integers(3000, 9000, size=(48, 64)).astype(np.uint16)
for (cy, cx, r) in [(10, 12, 5), (12, 40, 6), (30, 20, 7), (34, 50, 5), (40, 8, 3)]:
    yy, xx = np.ogrid[:48, :64]
    disk = (yy - cy) ** 2 + (xx - cx) ** 2 <= r * r
    blobs[disk] = rng.integers(40000, 61000, size=int(disk.sum()))
Image.fromarray(blobs, mode="I;16").save(os.path.join(OUT, "blobs16.png"))
low, high = gap(blobs, blobs >= 40000)
level = otsu(blobs, 16)
assert low <= level < high, level
lines.append(f"blobs16.png {low} {high} {level} {count(blobs > low)}")

pages = []
for n in (2, 5):
    page = np.full((40, 60), 30, dtype=np.uint8)
    for i in range(n):
        page[5 + (i % 3) * 11: 13 + (i % 3) * 11, 4 + (i // 3) * 20: 14 + (i // 3) * 20] = 220
    pages.append(page)
    low, high = gap(page, page > 100)
    level = otsu(page, 8)
    assert low <= level < high, level
    lines.append(f"pages.tif#{len(pages) - 1} {low} {high} {level} {count(page > low)}")
images = [Image.fromarray(p, mode="L") for p in pages]
images[0].save(os.path.join(OUT, "pages.tif"), save_all=True, append_images=images[1:])

with open(os.path.join(OUT, "expected.txt"), "w") as f:
    f.write("# picture gap-low gap-high skimage-otsu cells (4-connected, framed)\n")
    f.write("\n".join(lines) + "\n")
