#!/usr/bin/python3
"""Writes micrographs for the whole-process benchmark: smoothed random bright
blobs on a dark, noisy ground, as a 16-bit grey TIFF (12-bit levels, as
cameras give) and as an RGB JPEG.

    make_micrographs.py grey16 W H OUT.tif
    make_micrographs.py jpeg W H OUT.jpg
    make_micrographs.py nuclei16 W H OUT.tif

nuclei16 is a raw fluorescence micrograph of nuclei about 40 pixels across,
some touching, on a background lit unevenly, with noise and saturated
specks: what the recipe (--diameter 40) is for.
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
elif kind == "nuclei16":
    yy, xx = np.mgrid[0:height, 0:width].astype(np.float32)
    picture = 300 + 900 * (xx / width) + 500 * (yy / height)
    spots = np.zeros((height, width), np.float32)
    count = width * height // 2500
    centres = rng.random((count, 2)) * [width, height]
    for (cx, cy), level in zip(centres, 800 + 1500 * rng.random(count)):
        x0, x1, y0, y1 = int(max(cx - 22, 0)), int(min(cx + 23, width)), int(max(cy - 22, 0)), int(min(cy + 23, height))
        disc = (xx[y0:y1, x0:x1] - cx) ** 2 + (yy[y0:y1, x0:x1] - cy) ** 2 <= 400
        spots[y0:y1, x0:x1] = np.maximum(spots[y0:y1, x0:x1], disc * level)
    picture += cv2.GaussianBlur(spots, (0, 0), 1.5)
    picture += rng.normal(0, 60, size=(height, width))
    for x, y in (rng.random((200, 2)) * [width - 3, height - 3]).astype(int):
        picture[y:y + 3, x:x + 3] = 4095
    cv2.imwrite(target, np.clip(picture, 0, 4095).astype(np.uint16))
else:
    sys.exit(f"unknown kind {kind}")
