"""Writing a set of made-up pictures with their true counts, for the
generators of bench/: PREFIX_NNN.bmp (white on black, RGB) and truth.csv."""

import os
import sys

import numpy as np
from PIL import Image


def disc_mask(discs, width, height):
    """White where any (x, y, r) disc covers the pixel's centre."""
    ys, xs = np.indices((height, width))
    mask = np.zeros((height, width), bool)
    for x, y, r in discs:
        mask |= (xs - x) ** 2 + (ys - y) ** 2 <= r * r
    return mask


def write_set(picture, prefix, column):
    """usage: OUT_DIR COUNT [SEED]; picture(random) gives (mask, count)."""
    out, count = sys.argv[1], int(sys.argv[2])
    seed = int(sys.argv[3]) if len(sys.argv) > 3 else 1
    random = np.random.default_rng(seed)
    os.makedirs(out, exist_ok=True)
    with open(os.path.join(out, "truth.csv"), "w") as truth:
        truth.write(f"file,{column}\n")
        for n in range(count):
            mask, things = picture(random)
            name = f"{prefix}_{n:03d}.bmp"
            Image.fromarray(np.where(mask, 255, 0).astype(np.uint8)).convert("RGB").save(os.path.join(out, name))
            truth.write(f"{name},{things}\n")
