#!/usr/bin/python3
"""Writes a synthetic whole slide of nuclei as a tiled BigTIFF, one tile at a
time (the picture is never whole in memory): what the tiled count and its
peers (bench/whole_slide_peers.py) are measured on.

    make_whole_slide.py OUT.tif [--size 16384 | --size 1500x1300] [--tile 512]
                        [--bits 8|16] [--seed N] [--binary] [--compress]

Default: grey fluorescence-like nuclei, ellipses 8 to 16 px across turned any
way, soft-edged, on a dark noisy ground; neighbours may touch. Prints the
nuclei placed.

--binary: pure white cells (the largest sample) on black, whose number of
4-connected white regions is known by construction; printed, and written to
OUT.tif.count. Every cell lies inside its own square of the placement grid
with two black pixels at least between squares, so no two cells touch. Small
cells are axis-aligned ellipses centred on a pixel (every row of one holds the
centre column, so each is one region); a few discs and rings (4 px thick or
more) span blocks of 8 x 8 or 32 x 32 squares (160 and 640 px), crossing the
tile boundaries of any tile size, rings leaving and entering a tile twice.
"""
import argparse
import sys

import numpy as np
import tifffile

PITCH = 20  # the placement grid's square, in pixels
BLOCKS = ((32, 0.004), (8, 0.03))  # big-cell blocks (squares a side, share of blocks), larger first


def parse_size(text):
    width, _, height = text.partition("x")
    return int(width), int(height or width)


class Cells:
    """Per grid square, the cell drawn in it (-1: none), and the cells' shapes."""

    def __init__(self, width, height, binary, seed):
        rng = np.random.default_rng(seed)
        nx, ny = width // PITCH, height // PITCH  # squares wholly inside the picture
        owner = np.full((ny + 2, nx + 2), -1, np.int64)  # a border of empty squares around
        shapes = []  # arrays of (cx, cy, a, b, angle, inner, level) by kind

        taken = np.zeros((ny, nx), bool)
        big = []
        for side, share in BLOCKS if binary else ():
            by, bx = ny // side, nx // side
            if by == 0 or bx == 0:
                continue
            chosen = rng.random((by, bx)) < share
            for j, i in zip(*np.nonzero(chosen)):
                y0, x0 = j * side, i * side
                if taken[y0:y0 + side, x0:x0 + side].any():
                    continue
                taken[y0:y0 + side, x0:x0 + side] = True
                half = side * PITCH // 2
                outer = int(rng.integers(half // 2, half - 2))
                ring = rng.random() < 0.5
                inner = int(rng.integers(outer // 3, outer - 4)) if ring else 0
                cx, cy = x0 * PITCH + half, y0 * PITCH + half
                big.append((cx, cy, outer, outer, 0.0, inner, y0, x0, side))

        # One small cell in most free squares.
        free = ~taken & (rng.random((ny, nx)) < 0.85)
        js, is_ = np.nonzero(free)
        n = len(js)
        if binary:
            # Half-axes whole pixels from 4 to 8, centre on a pixel, the
            # bounding box inside the square less a pixel each side (and one
            # more at the far side): two black pixels between squares.
            a = rng.integers(4, 9, n)
            b = rng.integers(4, 9, n)
            lo_x, hi_x = is_ * PITCH + 1 + a, (is_ + 1) * PITCH - 2 - a
            lo_y, hi_y = js * PITCH + 1 + b, (js + 1) * PITCH - 2 - b
            cx = lo_x + (rng.random(n) * (hi_x - lo_x + 1)).astype(np.int64)
            cy = lo_y + (rng.random(n) * (hi_y - lo_y + 1)).astype(np.int64)
            angle = np.zeros(n)
        else:
            # Centres anywhere in the square, half-axes 4 to 8 at most half a
            # square: a nucleus reaches only the neighbours on its nearer sides.
            a = rng.uniform(4, 8, n)
            b = rng.uniform(4, 8, n)
            cx = is_ * PITCH + rng.uniform(0, PITCH, n)
            cy = js * PITCH + rng.uniform(0, PITCH, n)
            angle = rng.uniform(0, np.pi, n)
        level = rng.uniform(0.55, 1.0, n)

        nb = len(big)
        big = np.array(big, float).reshape(nb, 9)
        self.cx = np.concatenate([cx, big[:, 0]]).astype(float)
        self.cy = np.concatenate([cy, big[:, 1]]).astype(float)
        self.a = np.concatenate([a, big[:, 2]]).astype(float)
        self.b = np.concatenate([b, big[:, 3]]).astype(float)
        self.cos = np.cos(np.concatenate([angle, big[:, 4]]))
        self.sin = np.sin(np.concatenate([angle, big[:, 4]]))
        self.inner2 = np.concatenate([np.zeros(n), big[:, 5] ** 2])
        self.level = np.concatenate([level, np.ones(nb)])
        owner[js + 1, is_ + 1] = np.arange(n)
        for k, (_, _, _, _, _, _, y0, x0, side) in enumerate(big):
            y0, x0, side = int(y0), int(x0), int(side)
            owner[y0 + 1:y0 + side + 1, x0 + 1:x0 + side + 1] = n + k
        self.owner = owner
        self.count = n + nb
        self.binary = binary

    def coverage(self, x, y, ox, oy):
        """How much of pixel (x, y) the cell of the square (ox, oy) covers (0 to 1)."""
        s = self.owner[np.clip(oy, -1, self.owner.shape[0] - 2) + 1, np.clip(ox, -1, self.owner.shape[1] - 2) + 1]
        present = s >= 0
        s = np.where(present, s, 0)
        dx = x - self.cx[s]
        dy = y - self.cy[s]
        if self.binary:
            inside = (dx / self.a[s]) ** 2 + (dy / self.b[s]) ** 2 <= 1
            inside &= dx * dx + dy * dy >= self.inner2[s]
            return present & inside
        u = (dx * self.cos[s] + dy * self.sin[s]) / self.a[s]
        v = (dy * self.cos[s] - dx * self.sin[s]) / self.b[s]
        r = np.sqrt(u * u + v * v)
        # A soft edge about 1.5 px wide, the middle a little brighter.
        edge = np.clip((1 - r) * np.minimum(self.a[s], self.b[s]) / 1.5 + 0.5, 0, 1)
        return np.where(present, edge * self.level[s] * (1 - 0.25 * r * r), 0)


def tiles(cells, width, height, tile, bits, seed):
    top = (1 << bits) - 1
    dtype = np.uint8 if bits == 8 else np.uint16
    ys, xs = np.mgrid[0:tile, 0:tile]
    for ty in range(0, height, tile):
        for tx in range(0, width, tile):
            y = ys + ty
            x = xs + tx
            ox, oy = x // PITCH, y // PITCH
            if cells.binary:
                out = np.where(cells.coverage(x, y, ox, oy), top, 0).astype(dtype)
            else:
                xc, yc = x + 0.5, y + 0.5
                # The nearer neighbouring square on each axis.
                nx = np.where(x % PITCH < PITCH // 2, ox - 1, ox + 1)
                ny = np.where(y % PITCH < PITCH // 2, oy - 1, oy + 1)
                bright = cells.coverage(xc, yc, ox, oy)
                for qx, qy in ((nx, oy), (ox, ny), (nx, ny)):
                    bright = np.maximum(bright, cells.coverage(xc, yc, qx, qy))
                noise = np.random.default_rng((seed, ty, tx)).normal(0, 0.012, (tile, tile))
                ground = 0.06 + 0.03 * (x / width) + noise
                out = (np.clip(ground + 0.8 * bright, 0, 1) * top).astype(dtype)
            out[y >= height] = 0
            out[x >= width] = 0
            yield out


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("out")
    parser.add_argument("--size", type=parse_size, default=(16384, 16384), help="N or WxH")
    parser.add_argument("--tile", type=int, default=512)
    parser.add_argument("--bits", type=int, choices=(8, 16), default=8)
    parser.add_argument("--seed", type=int, default=2026)
    parser.add_argument("--binary", action="store_true")
    parser.add_argument("--compress", action="store_true", help="Deflate (slower to write, smaller)")
    args = parser.parse_args()
    width, height = args.size
    if args.tile % 16:
        sys.exit("--tile must be a multiple of 16")
    cells = Cells(width, height, args.binary, args.seed)
    with tifffile.TiffWriter(args.out, bigtiff=True) as tif:
        tif.write(tiles(cells, width, height, args.tile, args.bits, args.seed), shape=(height, width),
                  dtype=np.uint8 if args.bits == 8 else np.uint16, tile=(args.tile, args.tile),
                  photometric="minisblack", compression="zlib" if args.compress else None)
    if args.binary:
        with open(args.out + ".count", "w") as f:
            f.write(f"{cells.count}\n")
    print(cells.count)


if __name__ == "__main__":
    main()
