#!/usr/bin/python3
"""Writes the threshold test fixtures in tests/data/threshold/ with values
computed by other programs: Otsu's level by scikit-image, luma by exact
fractions, cell counts by scipy.ndimage.label. The files are committed; this
records how they were made. Run with Debian's python3 (numpy, scipy, skimage):

    /usr/bin/python3 scripts/make_threshold_fixtures.py

Files:
  otsu-NAME.txt   "bits B", "level L", then one "value count" line per value
                  present. L is skimage.filters.threshold_otsu of the samples.
  luma.txt        "R G B luma" lines, 16-bit samples.
  cells-*.pgm/ppm pictures (binary PGM/PPM, no comments, 16-bit big-endian
                  when maxval > 255).
  counts.txt      "file tone intensity how level count" lines: how is "otsu"
                  (the level is Otsu's of that intensity) or "given"; count is
                  the number of 4-connected cells once the picture's outer
                  ring is black, as the count's frame makes it.

Conventions, and why skimage's answer is comparable at full depth:
  * threshold_otsu(t) says values > t are foreground: class 0 is <= t, class
    1 is > t, as in Isletrix. Bright cells are > t, dark cells <= t.
  * Given an integer image, skimage ignores nbins and counts one bin per
    integer from the image's minimum to its maximum, with the integers as bin
    centres, so its t is a sample value at full depth (no 256-bin rounding).
    The samples are passed as a uint16 image for that reason.
  * Its argmax takes the first of equal variances (the lowest t), as
    Isletrix does; a level between two values present splits as the value
    below, so both land on a value present.
  * A single value present: skimage returns that value, and so does Isletrix.
  * skimage compares float64 variances; each level here is also found with
    exact fractions and the two must agree, so no case rests on a float tie.
  * Luma: Python's round() takes halves to even; Isletrix takes halves up,
    so the expected value is floor(x + 1/2) with x an exact Fraction.
"""

import os
import sys
from fractions import Fraction
from math import floor

import numpy as np
from scipy import ndimage
from skimage.filters import threshold_otsu

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'tests', 'data', 'threshold')


def exact_otsu(values):
    """The lowest t of greatest between-class variance, in fractions."""
    counts = np.bincount(values)
    n = int(counts.sum())
    total = sum(int(v) * int(c) for v, c in enumerate(counts))
    best, best_t = None, int(values.min())
    w0 = s0 = 0
    for t, c in enumerate(counts):
        c = int(c)
        w0 += c
        s0 += t * c
        if w0 == 0 or w0 == n or c == 0:
            continue
        w1 = n - w0
        var = Fraction(w0 * w1) * (Fraction(s0, w0) - Fraction(total - s0, w1)) ** 2
        if best is None or var > best:
            best, best_t = var, t
    return best_t


def otsu_level(values):
    values = np.asarray(values, dtype=np.uint16)
    level = int(threshold_otsu(values))
    exact = exact_otsu(values)
    if level != exact:
        sys.exit(f'skimage says {level}, exact fractions say {exact}')
    return level


def write_otsu(name, bits, values):
    values = np.asarray(values, dtype=np.int64)
    values = np.clip(values, 0, (1 << bits) - 1)
    level = otsu_level(values)
    counts = np.bincount(values)
    with open(os.path.join(OUT, f'otsu-{name}.txt'), 'w') as f:
        f.write(f'bits {bits}\nlevel {level}\n')
        for v in np.nonzero(counts)[0]:
            f.write(f'{v} {counts[v]}\n')
    print(f'otsu-{name}: {bits} bits, {len(values)} samples, level {level}')


def normal(rng, mean, sd, n):
    return np.rint(rng.normal(mean, sd, n)).astype(np.int64)


def otsu_cases(rng):
    write_otsu('bimodal8', 8, np.concatenate([normal(rng, 60, 10, 3000), normal(rng, 170, 20, 5000)]))
    write_otsu('skewed8', 8, np.concatenate([normal(rng, 40, 15, 9500), normal(rng, 220, 5, 500)]))
    write_otsu('trimodal12', 12, np.concatenate(
        [normal(rng, 500, 120, 2000), normal(rng, 1800, 200, 2000), normal(rng, 3300, 250, 1500)]))
    write_otsu('bimodal16', 16, np.concatenate([normal(rng, 12000, 3000, 3000), normal(rng, 41000, 6000, 3000)]))
    # A 12-bit camera's samples in a 16-bit file: the top 4 bits unused.
    write_otsu('twelve-in-16', 16, np.concatenate([normal(rng, 700, 150, 2500), normal(rng, 2600, 400, 2500)]))
    write_otsu('tiny', 8, [2, 5, 9])
    write_otsu('two-values', 8, [10, 10, 10, 200])
    write_otsu('one-value', 16, [77] * 5)
    write_otsu('one-bit', 1, [0] * 7 + [1] * 3)
    # Exact ties: the lowest level wins.
    write_otsu('tie', 8, [0, 2, 4])
    write_otsu('tie16', 16, [1000] * 5 + [33000] * 5 + [65000] * 5)
    # Ties between splits of different weights (w0 w1 = 25 and 16).
    write_otsu('uneven-tie', 8, [2] * 5 + [6] * 3 + [11] * 2)
    write_otsu('uneven-tie16', 16, [10000] * 5 + [30000] * 3 + [55000] * 2)


def luma_exact(r, g, b):
    return floor(Fraction(299 * r + 587 * g + 114 * b, 1000) + Fraction(1, 2))


def luma_cases():
    extremes = [0, 1, 2, 32767, 32768, 65533, 65534, 65535]
    triples = [(r, g, b) for r in extremes for g in extremes for b in extremes]
    # Weighted sums just below, at and just above a half, near the top; the
    # halves on both an even and an odd whole part.
    for want in (499, 500, 501):
        parities = {0: 0, 1: 0}
        for r in range(65535, 65000, -1):
            for g in range(65535, 65500, -1):
                b = 65535 - (r + g) % 7
                s = 299 * r + 587 * g + 114 * b
                if s % 1000 == want and parities[s // 1000 % 2] < 2:
                    triples.append((r, g, b))
                    parities[s // 1000 % 2] += 1
                    break
            if min(parities.values()) == 2:
                break
    halves = [t for t in triples if (299 * t[0] + 587 * t[1] + 114 * t[2]) % 1000 == 500]
    assert any(round(Fraction(299 * r + 587 * g + 114 * b, 1000)) != luma_exact(r, g, b) for r, g, b in halves)
    with open(os.path.join(OUT, 'luma.txt'), 'w') as f:
        for r, g, b in triples:
            f.write(f'{r} {g} {b} {luma_exact(r, g, b)}\n')
    print(f'luma: {len(triples)} triples, {len(halves)} halves')


def write_pnm(path, samples, maxval):
    h, w = samples.shape[:2]
    magic = 'P5' if samples.ndim == 2 else 'P6'
    dtype = '>u2' if maxval > 255 else 'u1'
    with open(path, 'wb') as f:
        f.write(f'{magic}\n{w} {h}\n{maxval}\n'.encode())
        f.write(samples.astype(dtype).tobytes())


def blobs(rng, h, w, count, radius):
    """A mask of `count` discs (some touching, some on the edge)."""
    yy, xx = np.mgrid[0:h, 0:w]
    mask = np.zeros((h, w), bool)
    for _ in range(count):
        cy, cx = rng.integers(0, h), rng.integers(0, w)
        r = rng.uniform(radius / 2, radius)
        mask |= (yy - cy) ** 2 + (xx - cx) ** 2 <= r * r
    return mask


def count_cells(cells):
    cells = cells.copy()
    cells[0, :] = cells[-1, :] = cells[:, 0] = cells[:, -1] = False  # the frame
    _, n = ndimage.label(cells, structure=[[0, 1, 0], [1, 1, 1], [0, 1, 0]])
    return n


def count_cases(rng):
    h, w = 120, 160
    lines = []

    # 16-bit grey: bright cells on a dim, noisy background.
    mask = blobs(rng, h, w, 40, 9)
    grey = np.where(mask, rng.normal(38000, 5000, (h, w)), rng.normal(9000, 2500, (h, w)))
    grey = np.clip(np.rint(grey), 0, 65535).astype(np.int64)
    write_pnm(os.path.join(OUT, 'cells-grey16.pgm'), grey, 65535)
    auto = otsu_level(grey.ravel())
    for tone, intensity, how, level in (('bright', 'luma', 'otsu', auto), ('dark', 'luma', 'otsu', auto),
                                        ('bright', 'red', 'given', 20000), ('dark', 'blue', 'given', 12000)):
        lines.append(('cells-grey16.pgm', tone, intensity, how, level, grey))

    # 8-bit RGB: reddish cells on a greenish background.
    mask = blobs(rng, h, w, 35, 10)
    red = np.where(mask, rng.normal(200, 25, (h, w)), rng.normal(70, 25, (h, w)))
    green = np.where(mask, rng.normal(90, 25, (h, w)), rng.normal(150, 25, (h, w)))
    blue = rng.normal(100, 40, (h, w))
    rgb = np.clip(np.rint(np.stack([red, green, blue], axis=2)), 0, 255).astype(np.int64)
    write_pnm(os.path.join(OUT, 'cells-rgb8.ppm'), rgb, 255)
    channel = {'red': rgb[:, :, 0], 'green': rgb[:, :, 1], 'blue': rgb[:, :, 2]}
    r, g, b = (channel[c] for c in ('red', 'green', 'blue'))
    channel['luma'] = (299 * r + 587 * g + 114 * b + 500) // 1000
    assert all(luma_exact(*t) == l for t, l in zip(zip(r.ravel(), g.ravel(), b.ravel()), channel['luma'].ravel()))
    for tone, intensity in (('bright', 'red'), ('dark', 'green'), ('bright', 'luma'), ('dark', 'luma')):
        level = otsu_level(channel[intensity].ravel())
        lines.append(('cells-rgb8.ppm', tone, intensity, 'otsu', level, channel[intensity]))
    lines.append(('cells-rgb8.ppm', 'bright', 'blue', 'given', 110, channel['blue']))

    with open(os.path.join(OUT, 'counts.txt'), 'w') as f:
        for name, tone, intensity, how, level, values in lines:
            cells = values > level if tone == 'bright' else values <= level
            n = count_cells(cells)
            f.write(f'{name} {tone} {intensity} {how} {level} {n}\n')
            print(f'{name} {tone} {intensity} level {level}: {n} cells')


def main():
    os.makedirs(OUT, exist_ok=True)
    rng = np.random.default_rng(20261215)
    otsu_cases(rng)
    luma_cases()
    count_cases(rng)


if __name__ == '__main__':
    main()
