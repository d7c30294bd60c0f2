"""Shared fixtures: isletrix-count run on the same files the module counts."""

import csv
import os
import subprocess
import threading

import numpy
import pytest
import scipy.ndimage
from PIL import Image

COUNT = os.environ.get("ISLETRIX_COUNT", "isletrix-count")
SAMPLES = os.environ.get("ISLETRIX_SAMPLES", os.path.join(os.path.dirname(__file__), "..", "..", "samples"))


class CliCount:
    """What isletrix-count says and writes about one picture."""

    def __init__(self, count, table, saved, left_out=0, estimated_diameter=None):
        self.count = count
        self.table = table
        self.saved = saved
        self.left_out = left_out
        self.estimated_diameter = estimated_diameter  # as printed, when estimated


@pytest.fixture
def run_cli(tmp_path):
    def run(picture, *options, seed=7):
        cells = tmp_path / "cells.csv"
        saved = tmp_path / "saved.bmp"
        done = subprocess.run([COUNT, *options, "--seed", str(seed), "--cells", str(cells), "--save", str(saved),
                               str(picture)], capture_output=True, text=True, check=True)
        said = done.stdout.strip().splitlines()
        count = int(said[-1].rsplit(" ", 1)[1])
        left_out = next((int(line.split()[0]) for line in said if line.endswith("left out by the filter")), 0)
        estimated = next((line.split()[2] for line in said if line.startswith("Cell diameter: ")), None)
        with open(cells, newline="") as f:
            header, *rows = list(csv.reader(f))
        values = numpy.array(rows, float).reshape(len(rows), len(header))
        columns = {name: values[:, i] for i, name in enumerate(header)}
        return CliCount(count, columns, numpy.asarray(Image.open(saved).convert("RGB")), left_out, estimated)

    return run


@pytest.fixture
def run_csv():
    """isletrix-count --csv's row for one picture, by column."""
    def run(picture, *options):
        done = subprocess.run([COUNT, "--csv", *options, str(picture)], capture_output=True, text=True, check=True)
        header, row = list(csv.reader(done.stdout.splitlines()))
        return dict(zip(header, row))

    return run


def check_same(result, cli):
    """An isletrix.count result against isletrix-count's count, --cells table and --save colours."""
    assert result.count == cli.count
    assert list(result.table) == list(cli.table)
    for name, values in cli.table.items():
        numpy.testing.assert_allclose(result.table[name], values, atol=5e-4, err_msg=name)
    assert numpy.array_equal(result.coloured(), cli.saved)


def reference_labels(mask):
    """scipy's labels of the framed mask, renumbered in column-scan order."""
    framed = mask.copy()
    framed[[0, -1], :] = False
    framed[:, [0, -1]] = False
    labels, n = scipy.ndimage.label(framed)  # 4-connected by default
    # The first pixel of each cell in a column-by-column scan: transposed,
    # the C-order flat index is that scan's order.
    flat = labels.T.ravel()
    numbers, first = numpy.unique(flat, return_index=True)
    order = numpy.argsort(first[numbers > 0])
    renumber = numpy.zeros(n + 1, numpy.int32)
    renumber[numbers[numbers > 0][order]] = numpy.arange(1, n + 1)
    return renumber[labels], n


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


def he_picture(shape, seed, nuclei=8, diameter=20):
    """A brightfield H&E-like RGB picture: purple nuclei (two surely touching)
    on pink tissue, blurred and noisy."""
    rng = numpy.random.default_rng(seed)
    ys, xs = numpy.ogrid[: shape[0], : shape[1]]
    stained = numpy.zeros(shape)
    centres = [(shape[0] // 2, shape[1] // 3), (shape[0] // 2 + 4, shape[1] // 3 + diameter - 3)]
    centres += list(zip(rng.integers(0, shape[0], nuclei), rng.integers(0, shape[1], nuclei)))
    for y, x in centres:
        r = diameter / 2 * rng.uniform(0.8, 1.2)
        stained = numpy.maximum(stained, ((ys - y) ** 2 + (xs - x) ** 2 <= r * r) * rng.uniform(0.8, 1.0))
    stained = scipy.ndimage.gaussian_filter(stained, 1.5)
    pink, purple = numpy.array([236, 178, 206]), numpy.array([105, 70, 160])
    picture = pink + stained[..., None] * (purple - pink) + rng.normal(0, 6, shape + (3,))
    return numpy.clip(numpy.rint(picture), 0, 255).astype(numpy.uint8)


def at_once(*calls):
    """Runs each call on a thread of its own, all let go together; returns
    what each returned."""
    results = [None] * len(calls)
    barrier = threading.Barrier(len(calls))

    def run(i):
        barrier.wait()
        results[i] = calls[i]()

    threads = [threading.Thread(target=run, args=(i,)) for i in range(len(calls))]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    return results
