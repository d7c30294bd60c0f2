#!/usr/bin/python3
"""Writes a grey fluorescence-like micrograph of round nuclei as a 24-bit
BMP (grey as RGB, as microscopes export it): a dark, gently graded ground
with noise, and nuclei of radius 10 to 18 with soft edges on a jittered
grid, none touching. What the window's Search and open benchmark counts.

    make_big_nuclei.py W H NUCLEI OUT.bmp

Prints the number of nuclei written.
"""
import sys

import numpy as np
from PIL import Image

width, height, wanted, target = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
rng = np.random.default_rng(2026)
y, x = np.mgrid[0:height, 0:width]
samples = 15 + 20 * (x / width) + rng.normal(0, 3, (height, width))
# One nucleus to a grid square, squares taken at random until there are enough.
step = int((width * height / wanted) ** 0.5)
while (width // step) * (height // step) < wanted:
    step -= 1
squares = [(i, j) for j in range(height // step) for i in range(width // step)]
chosen = rng.choice(len(squares), size=wanted, replace=False)
reach = step // 2 - 1
for index in chosen:
    i, j = squares[index]
    radius = min(rng.uniform(10, 18), reach - 4)
    cx = i * step + step / 2 + rng.uniform(-(reach - radius - 2), reach - radius - 2)
    cy = j * step + step / 2 + rng.uniform(-(reach - radius - 2), reach - radius - 2)
    x0, x1 = int(cx - radius - 3), int(cx + radius + 4)
    y0, y1 = int(cy - radius - 3), int(cy + radius + 4)
    d = np.hypot(x[y0:y1, x0:x1] - cx, y[y0:y1, x0:x1] - cy)
    samples[y0:y1, x0:x1] += np.clip((radius - d) / 1.5 + 0.5, 0, 1) * rng.uniform(100, 200)
grey = np.clip(samples, 0, 255).astype(np.uint8)
Image.fromarray(np.stack([grey] * 3, axis=2)).save(target, format="BMP")
print(wanted)
