#!/usr/bin/python3
"""isletrix-count --cells against scipy.ndimage on the same pictures.

Each picture is written here, counted by the real program, and its table
compared row by row with measurements made by scipy: 4-connected labels,
numbered as the column-by-column scan meets them (by each region's first
pixel in column-major order). The table must also load in pandas as numbers.

usage: cells_reference.py ISLETRIX_COUNT WORK_DIR
"""

import csv
import os
import subprocess
import sys

import numpy as np
from PIL import Image
from scipy import ndimage

FOUR = ndimage.generate_binary_structure(2, 1)
COLUMNS = ["cell", "area", "centroid_x", "centroid_y", "x_min", "y_min", "x_max", "y_max",
           "perimeter", "touches_frame"]


def reference(mask, intensity=None):
    """Rows as the program should write them, from a mask of cell pixels
    (the frame already cleared)."""
    h, w = mask.shape
    labels, n = ndimage.label(mask, structure=FOUR)
    index = np.arange(1, n + 1)
    ys, xs = np.indices(mask.shape)
    first = ndimage.minimum(xs * h + ys, labels, index)
    order = np.argsort(first)
    ones = mask.astype(np.int64)
    area = ndimage.sum(ones, labels, index)
    cy, cx = np.array(ndimage.center_of_mass(ones, labels, index)).T
    # Edges between a cell pixel and a non-cell pixel, in four directions.
    padded = np.pad(mask, 1)
    edges = np.zeros(mask.shape, np.int64)
    for dy, dx in ((-1, 0), (1, 0), (0, -1), (0, 1)):
        neighbour = padded[1 + dy:1 + dy + h, 1 + dx:1 + dx + w]
        edges += mask & ~neighbour
    perimeter = ndimage.sum(edges, labels, index)
    boxes = ndimage.find_objects(labels)
    rows = []
    for number, i in enumerate(order, start=1):
        rs, cs = boxes[i]
        box = (cs.start, rs.start, cs.stop - 1, rs.stop - 1)
        touches = box[0] <= 1 or box[1] <= 1 or box[2] >= w - 2 or box[3] >= h - 2
        row = [number, int(area[i]), cx[i], cy[i], *box, int(perimeter[i]), int(touches)]
        if intensity is not None:
            row += [ndimage.mean(intensity, labels, i + 1), ndimage.minimum(intensity, labels, i + 1),
                    ndimage.maximum(intensity, labels, i + 1)]
        rows.append(row)
    return rows


def framed(mask):
    mask = mask.copy()
    mask[0, :] = mask[-1, :] = mask[:, 0] = mask[:, -1] = False
    return mask


def discs(h, w, count, seed):
    random = np.random.default_rng(seed)
    ys, xs = np.indices((h, w))
    mask = np.zeros((h, w), bool)
    for _ in range(count):
        y, x, r = random.integers(0, h), random.integers(0, w), random.integers(2, 14)
        mask |= (ys - y) ** 2 + (xs - x) ** 2 <= r * r
    return mask


def pictures(work):
    """(name, arguments, mask, intensity or None) for each case."""
    random = np.random.default_rng(7)
    cases = []

    # Black and white noise: one-pixel cells, snakes, cells on the frame.
    noise = random.random((150, 230)) < 0.5
    path = os.path.join(work, "noise.png")
    Image.fromarray(np.where(noise, 255, 0).astype(np.uint8)).convert("RGB").save(path)
    cases.append(("noise", [path], framed(noise), None))

    # Touching discs with holes punched in some, wider than tall, as a BMP.
    blobs = discs(260, 400, 120, 3)
    blobs &= random.random(blobs.shape) > 0.02
    path = os.path.join(work, "blobs.bmp")
    Image.fromarray(np.where(blobs, 255, 0).astype(np.uint8)).convert("RGB").save(path)
    cases.append(("blobs", [path], framed(blobs), None))

    # A 16-bit grey micrograph, thresholded: intensities at their own depth.
    grey = (discs(180, 200, 40, 5) * 30000 + random.integers(0, 20000, (180, 200))).astype(np.uint16)
    path = os.path.join(work, "micrograph.png")
    Image.fromarray(grey).save(path)
    level = 25000
    cases.append(("micrograph", ["--threshold", str(level), path], framed(grey > level), grey.astype(np.int64)))

    # A colour picture not purely black and white: cells are its pure white,
    # measured by luma (all 255 there), borders of several colours.
    colour = np.zeros((90, 120, 3), np.uint8)
    colour[...] = random.integers(0, 250, (90, 120, 3))
    cells = discs(90, 120, 25, 9)
    colour[cells] = 255
    path = os.path.join(work, "colour.png")
    Image.fromarray(colour).save(path)
    wide = colour.astype(np.int64)
    luma = (299 * wide[..., 0] + 587 * wide[..., 1] + 114 * wide[..., 2] + 500) // 1000
    cases.append(("colour", [path], framed(cells), luma))
    return cases


def compare(name, table, want, intensity):
    with open(table, newline="") as f:
        rows = list(csv.reader(f))
    header = COLUMNS + (["mean", "min", "max"] if intensity else [])
    assert rows[0] == header, f"{name}: header {rows[0]}"
    got = rows[1:]
    assert len(got) == len(want), f"{name}: {len(got)} rows, scipy finds {len(want)} cells"
    for g, e in zip(got, want):
        for column, text, value in zip(header, g, e):
            if column in ("centroid_x", "centroid_y", "mean"):
                assert abs(float(text) - value) <= 0.0005 + 1e-9, f"{name} cell {e[0]} {column}: {text} vs {value}"
                assert "." in text, f"{name}: {column} '{text}' is not a decimal"
            else:
                assert int(text) == value, f"{name} cell {e[0]} {column}: {text} vs {value}"
    try:
        import pandas
    except ImportError:
        return
    frame = pandas.read_csv(table)
    assert list(frame.columns) == header, f"{name}: pandas columns {list(frame.columns)}"
    assert all(kind.kind in "if" for kind in frame.dtypes), f"{name}: pandas types {frame.dtypes}"
    assert len(frame) == len(want)


def main():
    program, work = sys.argv[1], sys.argv[2]
    os.makedirs(work, exist_ok=True)
    for name, arguments, mask, intensity in pictures(work):
        table = os.path.join(work, name + ".csv")
        if os.path.exists(table):
            os.remove(table)
        run = subprocess.run([program, "--cells", table, *arguments], capture_output=True, text=True)
        assert run.returncode == 0, f"{name}: {run.stderr}"
        want = reference(mask, intensity)
        assert run.stdout.strip().splitlines()[-1] == f"Quantity of cells is {len(want)}", run.stdout
        compare(name, table, want, intensity is not None)
        print(f"{name}: {len(want)} cells agree with scipy")


if __name__ == "__main__":
    main()
