#!/usr/bin/python3
"""The same job as isletrix-count --threshold auto --save OUT.png, done with
OpenCV: read the picture unchanged, take its grey level (luma for colour),
Otsu's threshold, frame it in black, label the 4-connected cells, give each a
random colour, write a PNG. Timed against isletrix-count by
scripts/bench-process."""
import sys

import cv2
import numpy as np


def main(source, target):
    picture = cv2.imread(source, cv2.IMREAD_UNCHANGED)
    if picture is None:
        sys.exit(f"{source}: cannot read")
    grey = picture if picture.ndim == 2 else cv2.cvtColor(picture, cv2.COLOR_BGR2GRAY)
    if grey.dtype == np.uint8:
        _, cells = cv2.threshold(grey, 0, 1, cv2.THRESH_BINARY | cv2.THRESH_OTSU)
    else:
        # OpenCV's Otsu takes 8 bits only: the same method on every level.
        counts = np.bincount(grey.ravel(), minlength=65536).astype(np.float64)
        levels = np.arange(counts.size, dtype=np.float64)
        w0 = np.cumsum(counts)
        m0 = np.cumsum(counts * levels)
        total, mean = w0[-1], m0[-1]
        w1 = total - w0
        with np.errstate(divide="ignore", invalid="ignore"):
            between = (mean * w0 - m0 * total) ** 2 / (w0 * w1)
        level = int(np.nanargmax(between))
        cells = (grey > level).astype(np.uint8)
    cells = cells.astype(np.uint8)
    cells[0, :] = cells[-1, :] = 0
    cells[:, 0] = cells[:, -1] = 0
    count, labels = cv2.connectedComponents(cells, connectivity=4)
    colours = np.random.default_rng().integers(0, 256, size=(count, 3), dtype=np.uint8)
    colours[0] = 0
    colours[1:][np.all(colours[1:] == 255, axis=1)] = 254  # never white
    colours[1:][np.all(colours[1:] == 0, axis=1)] = 1  # never black
    cv2.imwrite(target, colours[labels])
    print(f"Quantity of cells is {count - 1}")


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
