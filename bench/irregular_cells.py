#!/usr/bin/python3
"""Pictures of single cells that are not round, none touching another: the
split must leave every one whole.

Each 400 x 300 picture holds 4 to 12 white shapes on black at random
positions and rotations, of "radius" R in RADII (the shape has about the
area of a disc of radius R):
  ragged disc   radius R, wobbling by up to 10 % over 24 sectors
  ellipse 3:1   semi-axes R * sqrt(3) and R / sqrt(3)
  ellipse 2:1   semi-axes R * sqrt(2) and R / sqrt(2)
  kidney        a disc of radius R less a disc of radius 0.4 R centred
                6/7 R from its centre (the bite of split_test.cpp's kidney)
Shapes keep GAP pixels apart and clear of the edge. Each is drawn as one
4-connected patch (a stray pixel cut off at a kidney's horn is dropped), so
the count without a split is the truth.

usage: irregular_cells.py OUT_DIR COUNT [SEED]   writes shape_NNN.bmp and truth.csv (file,shapes)
"""

import math

import numpy as np

from picture_set import write_set
from scipy import ndimage as ndi

WIDTH, HEIGHT = 400, 300
RADII = (12, 35)
SHAPES_PER_PICTURE = (4, 12)
KINDS = ("ragged disc", "ellipse 3:1", "kidney", "ellipse 2:1")
GAP = 4


def reach(kind, r):
    """Radius of the circle around the shape's centre that holds it."""
    if kind == "ragged disc":
        return 1.1 * r
    if kind == "ellipse 3:1":
        return r * math.sqrt(3)
    if kind == "ellipse 2:1":
        return r * math.sqrt(2)
    return r


def inside(kind, r, u, v, random):
    """Mask of the shape over offsets (u, v) along its own axes."""
    if kind == "ragged disc":
        wobble = random.uniform(-0.10, 0.10, 24)
        sector = ((np.arctan2(v, u) + math.pi) / (2 * math.pi) * 24).astype(int) % 24
        radius = r * (1 + wobble[sector])
        return u * u + v * v <= radius * radius
    if kind in ("ellipse 3:1", "ellipse 2:1"):
        ratio = 3.0 if kind == "ellipse 3:1" else 2.0
        a, b = r * math.sqrt(ratio), r / math.sqrt(ratio)
        return (u / a) ** 2 + (v / b) ** 2 <= 1
    bite_x, bite_r = 6 / 7 * r, 0.4 * r
    return (u * u + v * v <= r * r) & ((u - bite_x) ** 2 + v * v > bite_r * bite_r)


def picture(random):
    wanted = int(random.integers(SHAPES_PER_PICTURE[0], SHAPES_PER_PICTURE[1] + 1))
    placed = []  # (x, y, reach)
    mask = np.zeros((HEIGHT, WIDTH), bool)
    for _ in range(400):
        if len(placed) >= wanted:
            break
        kind = KINDS[int(random.integers(len(KINDS)))]
        r = random.uniform(*RADII)
        extent = reach(kind, r)
        x, y = random.uniform(0, WIDTH), random.uniform(0, HEIGHT)
        if x - extent < 3 or y - extent < 3 or x + extent > WIDTH - 4 or y + extent > HEIGHT - 4:
            continue
        if any(math.hypot(x - ox, y - oy) < extent + oe + GAP for ox, oy, oe in placed):
            continue
        angle = random.uniform(0, 2 * math.pi)
        x0, x1 = int(x - extent) - 1, int(x + extent) + 2
        y0, y1 = int(y - extent) - 1, int(y + extent) + 2
        ys, xs = np.mgrid[y0:y1, x0:x1]
        dx, dy = xs - x, ys - y
        # Offsets along the shape's own axes, turned by its angle.
        u = dx * math.cos(angle) + dy * math.sin(angle)
        v = -dx * math.sin(angle) + dy * math.cos(angle)
        shape = inside(kind, r, u, v, random)
        patches, n = ndi.label(shape)  # 4-connected, as the count
        if n == 0:
            continue
        if n > 1:
            sizes = np.bincount(patches.ravel())[1:]
            shape = patches == 1 + int(np.argmax(sizes))
        mask[y0:y1, x0:x1] |= shape
        placed.append((x, y, extent))
    return mask, len(placed)


if __name__ == "__main__":
    write_set(picture, "shape", "shapes")
