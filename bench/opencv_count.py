#!/usr/bin/python3
"""The same job as isletrix-count --save, done with OpenCV: read a BMP, frame
it in black, label the pure-white 4-connected regions, give each a random
colour, write a BMP. The whole-process comparison in scripts/bench-process
times this against isletrix-count."""
import sys

import cv2
import numpy as np


def main(source, target):
    picture = cv2.imread(source, cv2.IMREAD_COLOR)
    if picture is None:
        sys.exit(f"{source}: cannot read")
    picture[0, :] = 0
    picture[-1, :] = 0
    picture[:, 0] = 0
    picture[:, -1] = 0
    white = np.all(picture == 255, axis=2).astype(np.uint8)
    count, labels = cv2.connectedComponents(white, connectivity=4)
    colours = np.random.default_rng().integers(0, 256, size=(count, 3), dtype=np.uint8)
    colours[np.all(colours == 255, axis=1)] = 254  # never white
    colours[np.all(colours == 0, axis=1)] = 1  # never black
    cells = labels > 0
    picture[cells] = colours[labels[cells]]
    cv2.imwrite(target, picture)
    print(f"Quantity of cells is {count - 1}")


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
