#!/usr/bin/python3
"""The same job as isletrix-count --threshold auto --diameter D --split --save
OUT.png, done with OpenCV, SciPy and scikit-image: read the picture
unchanged, its grey level (luma for colour); the background (a grey opening
of radius 2D, worked out on a copy shrunk by block minimum so the disc is
about ten pixels, enlarged back) taken away; a Gaussian of sigma D/10;
Otsu's level with the brightest 2 % clipped; holes filled; 4-connected
cells labelled and kept between the disc areas of D/2 and 2D; each kept cell
split by a watershed of its distance map from peaks at least D/4 apart; a
random colour per cell, the frame black, written as PNG. Timed against
isletrix-count by scripts/bench-recipe.

usage: recipe_peer.py PICTURE --diameter D [--save OUT.png]
"""
import argparse
import math
import sys

import cv2
import numpy as np
from scipy import ndimage as ndi
from skimage.feature import peak_local_max
from skimage.filters import threshold_otsu
from skimage.segmentation import watershed


def background(plane, radius):
    # The opening of a disc of `radius` on a copy where that disc is ~10 pixels.
    factor = max(1, int(radius / 10))
    height, width = plane.shape
    if factor > 1:
        rows, cols = -(-height // factor), -(-width // factor)
        padded = np.pad(plane, ((0, rows * factor - height), (0, cols * factor - width)), mode="edge")
        small = padded.reshape(rows, factor, cols, factor).min(axis=(1, 3))
    else:
        small = plane
    r = max(1, round(radius / factor))
    disc = cv2.getStructuringElement(cv2.MORPH_ELLIPSE, (2 * r + 1, 2 * r + 1))
    opened = cv2.morphologyEx(small, cv2.MORPH_OPEN, disc, borderType=cv2.BORDER_REPLICATE)
    return cv2.resize(opened, (width, height), interpolation=cv2.INTER_LINEAR) if factor > 1 else opened


def count(path, diameter):
    picture = cv2.imread(path, cv2.IMREAD_UNCHANGED)
    if picture is None:
        sys.exit(f"{path}: cannot read")
    if picture.ndim == 3:
        picture = cv2.cvtColor(picture, cv2.COLOR_BGRA2GRAY if picture.shape[2] == 4 else cv2.COLOR_BGR2GRAY)
    plane = picture.astype(np.float32)
    plane = np.maximum(plane - background(plane, 2 * diameter), 0)
    plane = cv2.GaussianBlur(plane, (0, 0), diameter / 10, borderType=cv2.BORDER_REPLICATE)
    # Saturated specks must not drag the level up.
    top = np.percentile(plane, 98)
    mask = plane > threshold_otsu(np.minimum(plane, top))
    mask = ndi.binary_fill_holes(mask)
    mask[0, :] = mask[-1, :] = mask[:, 0] = mask[:, -1] = False
    n, labels, stats, _ = cv2.connectedComponentsWithStats(mask.astype(np.uint8), connectivity=4)
    area = stats[:, cv2.CC_STAT_AREA]
    smallest, largest = math.pi * diameter * diameter / 16, math.pi * diameter * diameter
    keep = (area >= int(smallest)) & (area <= int(largest))
    keep[0] = False
    kept = keep[labels]
    regions = np.where(kept, labels, 0)
    distance = cv2.distanceTransform(kept.astype(np.uint8), cv2.DIST_L2, cv2.DIST_MASK_PRECISE)
    peaks = peak_local_max(distance, min_distance=max(1, diameter // 4), labels=regions, exclude_border=False)
    # A cell with one peak stays whole; the watershed runs on the box of each
    # cell with more (most of a big picture's cells need none).
    owners = regions[tuple(peaks.T)]
    per_cell = np.bincount(owners, minlength=n)
    numbers = np.zeros(n, dtype=np.int32)
    single = np.flatnonzero(keep & (per_cell <= 1))
    numbers[single] = np.arange(1, len(single) + 1)
    cells = numbers[regions]
    total = len(single)
    boxes = ndi.find_objects(regions)
    for cell in np.flatnonzero(per_cell > 1):
        box = boxes[cell - 1]
        inside = regions[box] == cell
        markers = np.zeros(inside.shape, dtype=np.int32)
        mine = peaks[owners == cell] - [box[0].start, box[1].start]
        markers[tuple(mine.T)] = np.arange(total + 1, total + len(mine) + 1)
        pieces = watershed(-distance[box], markers, mask=inside, connectivity=1, watershed_line=True)
        cells[box][inside] = pieces[inside]
        total += len(mine)
    return cells, total


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("picture")
    parser.add_argument("--diameter", type=int, required=True)
    parser.add_argument("--save", metavar="OUT.png")
    args = parser.parse_args()
    cells, n = count(args.picture, args.diameter)
    if args.save:
        colours = np.random.default_rng().integers(1, 255, size=(n + 1, 3), dtype=np.uint8)
        colours[0] = 0
        cv2.imwrite(args.save, colours[cells])
    print(f"Quantity of cells is {n}")


if __name__ == "__main__":
    main()
