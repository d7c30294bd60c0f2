#!/usr/bin/python3
"""Writes micrographs for the whole-process benchmark: smoothed random bright
blobs on a dark, noisy ground, as a 16-bit grey TIFF (12-bit levels, as
cameras give) and as an RGB JPEG.

    make_micrographs.py grey16 W H OUT.tif
    make_micrographs.py jpeg W H OUT.jpg
"""
import sys

import cv2
import numpy as np

kind, width, height, target = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
rng = np.random.default_rng(2026)
smooth = cv2.GaussianBlur(rng.random((height, width), dtype=np.float32), (0, 0), 6)
cells = smooth > np.median(smooth) + 0.004
if kind == "grey16":
    picture = np.where(cells, 3000, 400) + rng.integers(0, 600, size=(height, width))
    cv2.imwrite(target, picture.astype(np.uint16))
elif kind == "jpeg":
    grey = np.where(cells, 200, 50) + rng.integers(0, 30, size=(height, width))
    picture = np.stack([grey * 0.9, grey, grey * 0.8], axis=2).astype(np.uint8)
    cv2.imwrite(target, picture, [cv2.IMWRITE_JPEG_QUALITY, 90])
else:
    sys.exit(f"unknown kind {kind}")
