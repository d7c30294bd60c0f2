#!/usr/bin/python3
"""Accuracy of isletrix-count --split on pictures of touching discs.

For each picture made by touching_discs.py: the plain count, the count after
--split (at the default smallest cell and any others asked), and the count
after scikit-image's documented watershed example (distance transform, peak
local maxima with a 3 x 3 footprint inside each region, watershed from
them, as in its gallery), against the true number of discs. Prints the mean
absolute error per picture and as a share of all discs.

usage: split_accuracy.py ISLETRIX_COUNT DIR [SMALLEST_CELL ...]
"""

import csv
import os
import subprocess
import sys

import numpy as np
from PIL import Image


def our_count(program, path, *options):
    out = subprocess.run([program, *options, path], capture_output=True, text=True, check=True).stdout
    return int(out.strip().splitlines()[-1].rsplit(" ", 1)[1])


def skimage_count(path):
    from scipy import ndimage as ndi
    from skimage.feature import peak_local_max
    from skimage.segmentation import watershed
    image = np.asarray(Image.open(path).convert("L")) == 255
    image[0, :] = image[-1, :] = image[:, 0] = image[:, -1] = False
    distance = ndi.distance_transform_edt(image)
    coords = peak_local_max(distance, footprint=np.ones((3, 3)), labels=ndi.label(image)[0])
    mask = np.zeros(distance.shape, dtype=bool)
    mask[tuple(coords.T)] = True
    markers, _ = ndi.label(mask)
    labels = watershed(-distance, markers, mask=image)
    return len(np.unique(labels)) - 1


def main():
    program, folder = sys.argv[1], sys.argv[2]
    settings = [None] + [s for s in sys.argv[3:]]
    with open(os.path.join(folder, "truth.csv")) as f:
        truth = [(row["file"], int(row["discs"])) for row in csv.DictReader(f)]
    discs = sum(n for _, n in truth)
    methods = {"plain count": lambda p: our_count(program, p)}
    for s in settings:
        name = "--split" + ("" if s is None else f" --smallest-cell {s}")
        options = ["--split"] + ([] if s is None else ["--smallest-cell", s])
        methods[name] = lambda p, o=options: our_count(program, p, *o)
    methods["scikit-image watershed example"] = skimage_count
    print(f"{len(truth)} pictures, {discs} discs")
    print(f"{'method':40} {'MAE/picture':>12} {'% of discs':>11} {'exact':>6}")
    for name, method in methods.items():
        errors = [abs(method(os.path.join(folder, f)) - n) for f, n in truth]
        print(f"{name:40} {np.mean(errors):12.2f} {100 * sum(errors) / discs:10.1f}% {errors.count(0):6d}")


if __name__ == "__main__":
    main()
