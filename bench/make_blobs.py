#!/usr/bin/python3
"""Writes a W x H 24-bit BMP of smoothed random white blobs on a dark ground."""
import sys

import cv2
import numpy as np

width, height, target = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
noise = np.random.default_rng(2026).random((height, width), dtype=np.float32)
smooth = cv2.GaussianBlur(noise, (0, 0), 6)
picture = np.where(smooth[..., None] > np.median(smooth) + 0.004, 255, 40).astype(np.uint8)
picture = np.repeat(picture, 3, axis=2)
cv2.imwrite(target, picture)
