"""Shared fixtures: isletrix-count run on the same files the module counts."""

import csv
import os
import subprocess

import numpy
import pytest
from PIL import Image

COUNT = os.environ.get("ISLETRIX_COUNT", "isletrix-count")
SAMPLES = os.environ.get("ISLETRIX_SAMPLES", os.path.join(os.path.dirname(__file__), "..", "..", "samples"))


class CliCount:
    """What isletrix-count says and writes about one picture."""

    def __init__(self, count, table, saved):
        self.count = count
        self.table = table
        self.saved = saved


@pytest.fixture
def run_cli(tmp_path):
    def run(picture, *options, seed=7):
        cells = tmp_path / "cells.csv"
        saved = tmp_path / "saved.bmp"
        done = subprocess.run([COUNT, *options, "--seed", str(seed), "--cells", str(cells), "--save", str(saved),
                               str(picture)], capture_output=True, text=True, check=True)
        count = int(done.stdout.strip().splitlines()[-1].rsplit(" ", 1)[1])
        with open(cells, newline="") as f:
            header, *rows = list(csv.reader(f))
        values = numpy.array(rows, float).reshape(len(rows), len(header))
        columns = {name: values[:, i] for i, name in enumerate(header)}
        return CliCount(count, columns, numpy.asarray(Image.open(saved).convert("RGB")))

    return run


def blobs(shape, count, radius, seed):
    """A bool mask of random discs, some touching, some at the edges."""
    rng = numpy.random.default_rng(seed)
    ys, xs = numpy.ogrid[: shape[0], : shape[1]]
    mask = numpy.zeros(shape, bool)
    for y, x, r in zip(rng.integers(0, shape[0], count), rng.integers(0, shape[1], count),
                       rng.integers(max(1, radius // 2), radius + 1, count)):
        mask |= (ys - y) ** 2 + (xs - x) ** 2 <= r * r
    return mask


def micrograph16(shape, seed):
    """A 16-bit grey micrograph: bright blobs on a dim noisy background."""
    rng = numpy.random.default_rng(seed)
    mask = blobs(shape, 40, 9, seed)
    picture = rng.normal(9000, 1500, shape) + mask * 30000
    return numpy.clip(picture, 0, 65535).astype(numpy.uint16)


@pytest.fixture
def tiff16(tmp_path):
    path = tmp_path / "micrograph16.tif"
    Image.fromarray(micrograph16((150, 210), 3)).save(path)
    return path
