"""isletrix.count against isletrix-count on the same files: the count, the
table against the --cells CSV and the colouring against --save."""

import os

import numpy
import pytest
from PIL import Image

import isletrix
from conftest import SAMPLES, check_same

# (picture, isletrix-count options, isletrix.count keywords)
CASES = [
    ("tissue.bmp", [], {}),
    ("tissue.bmp", ["--min-area", "30", "--exclude-edges"], {"min_area": 30, "exclude_edges": True}),
    ("grid.bmp", ["--max-area", "200"], {"max_area": 200}),
    ("grid.bmp", ["--min-area", "1444"], {"min_area": 1444}),
    ("neck.bmp", ["--split"], {"split": True}),
    ("tissue.bmp", ["--threshold", "auto", "--channel", "green"], {"threshold": "auto", "channel": "green"}),
    ("tiff16", ["--threshold", "auto"], {"threshold": "auto"}),
    ("tiff16", ["--threshold", "auto", "--cells", "dark", "--min-area", "50"],
     {"threshold": "auto", "cells": "dark", "min_area": 50}),
    ("tiff16", ["--threshold", "20000", "--exclude-edges"], {"threshold": 20000, "exclude_edges": True}),
]


@pytest.mark.parametrize("picture, options, keywords", CASES)
@pytest.mark.parametrize("source", ["array read", "path"])
def test_file_counts_as_the_command_line_counts_it(picture, options, keywords, source, run_cli, tiff16):
    path = tiff16 if picture == "tiff16" else os.path.join(SAMPLES, picture)
    cli = run_cli(path, *options, seed=11)
    result = isletrix.count(isletrix.read(path) if source == "array read" else path, seed=11, **keywords)
    check_same(result, cli)
    assert result.count + result.left_out == int(result.labels.max())


def test_lines_split_cells_as_a_lines_file_does(run_cli, tmp_path):
    picture = os.path.join(SAMPLES, "tissue.bmp")
    image = isletrix.read(picture)
    lines = numpy.zeros(image.shape[:2], bool)
    lines[:, 60::37] = True
    lines[45, :] = True
    lines_file = tmp_path / "lines.bmp"
    Image.fromarray(numpy.where(lines, 0, 255).astype(numpy.uint8)).convert("RGB").save(lines_file)
    cli = run_cli(picture, "--lines", str(lines_file), "--min-area", "5", seed=3)
    result = isletrix.count(image, lines=lines, min_area=5, seed=3)
    check_same(result, cli)
    check_same(isletrix.count(picture, lines=lines, min_area=5, seed=3), cli)
    assert not result.labels[lines].any()
    assert result.count != isletrix.count(image, min_area=5).count


def test_sixteen_bit_level_is_the_otsu_level_of_the_file(tiff16):
    result = isletrix.count(isletrix.read(tiff16), threshold="auto")
    image = isletrix.read(tiff16)
    assert image.dtype == numpy.uint16
    assert image[result.labels > 0].min() > result.level
    assert 9000 < result.level < 39000
