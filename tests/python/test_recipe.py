"""isletrix.count under the recipe for raw micrographs (diameter=), a stain
and the split's seeds, against isletrix-count with the same options: the
count, the cells left out, the --cells table, the --save colours and the
diameter it prints and writes in its --csv row."""


import numpy
import pytest
from PIL import Image

import isletrix
from conftest import check_same, he_picture, micrograph16

PICTURES = {
    "grey16": lambda: micrograph16((150, 210), 3),
    "he": lambda: he_picture((140, 200), 1),
}

# (picture, isletrix-count options, isletrix.count keywords)
CASES = [
    ("grey16", ["--threshold", "auto", "--diameter", "14"], {"threshold": "auto", "diameter": 14}),
    ("grey16", ["--threshold", "auto", "--diameter", "auto", "--split"],
     {"threshold": "auto", "diameter": "auto", "split": True}),
    ("grey16", ["--threshold", "otsu", "--diameter", "8-24", "--smooth", "off", "--split", "intensity"],
     {"threshold": "otsu", "diameter": (8, 24), "smooth": "off", "split": "intensity"}),
    ("grey16", ["--threshold", "auto", "--diameter", "14", "--background", "off", "--holes", "keep", "--split",
                "shape", "--min-area", "20"],
     {"threshold": "auto", "diameter": 14, "background": "off", "holes": "keep", "split": "shape", "min_area": 20}),
    ("grey16", ["--threshold", "li", "--threshold-factor", "1.1", "--diameter", "10-30", "--background", "12.5",
                "--split", "--exclude-edges"],
     {"threshold": "li", "threshold_factor": 1.1, "diameter": "10-30", "background": 12.5, "split": "auto",
      "exclude_edges": True}),
    ("he", ["--threshold", "auto", "--stain", "hematoxylin", "--diameter", "20", "--split"],
     {"threshold": "auto", "stain": "hematoxylin", "diameter": 20, "split": True}),
    ("he", ["--threshold", "auto", "--stain", "hematoxylin", "--diameter", "auto", "--split", "shape"],
     {"threshold": "auto", "stain": "hematoxylin", "diameter": "auto", "split": "shape"}),
    ("he", ["--threshold", "auto", "--stain", "hematoxylin"], {"threshold": "auto", "stain": "hematoxylin"}),
]


@pytest.mark.parametrize("picture, options, keywords", CASES)
def test_recipe_counts_as_the_command_line_counts_it(picture, options, keywords, run_cli, run_csv, tmp_path):
    image = PICTURES[picture]()
    path = tmp_path / ("picture.tif" if image.dtype == numpy.uint16 else "picture.png")
    Image.fromarray(image).save(path)
    assert numpy.array_equal(isletrix.read(path), image)
    cli = run_cli(path, *options, seed=5)
    row = run_csv(path, *options)
    result = isletrix.count(image, seed=5, **keywords)
    check_same(result, cli)
    assert result.left_out == cli.left_out == int(row["left_out"])
    assert result.count == int(row["cells"])
    assert result.count + result.left_out == int(result.labels.max())
    if "diameter" in keywords:
        assert isinstance(result.diameter, float)
        assert f"{result.diameter:.4g}" == row["diameter"]
        assert result.diameter_estimated == (keywords["diameter"] == "auto")
        assert cli.estimated_diameter == (row["diameter"] if result.diameter_estimated else None)
        assert result.level is None  # the recipe chooses a level per object
    else:
        assert "diameter" not in row
        assert result.diameter is None and not result.diameter_estimated


def test_the_split_seeds_on_brightness_only_under_a_recipe():
    # A picture the default split cuts differently once the recipe's
    # brightness is there to seed on: what the module must then ask for.
    image = micrograph16((150, 210), 3)
    recipe = {"threshold": "auto", "diameter": "8-24"}
    auto = isletrix.count(image, split=True, **recipe)
    assert not numpy.array_equal(auto.labels, isletrix.count(image, split="shape", **recipe).labels)
    # Without a recipe, automatic seeds are the shape's.
    plain = isletrix.count(image, threshold="auto", split=True)
    assert numpy.array_equal(plain.labels, isletrix.count(image, threshold="auto", split="shape").labels)


@pytest.mark.parametrize("diameter, stain, typical", [
    (14, None, 14.0),
    (12.5, None, 12.5),
    ("6-24", None, 12.0),
    ((8, 18), None, 12.0),
    # In brightfield D stands for 0.7 D to 2 D, and reads as D again.
    (20, "hematoxylin", 20.0),
    ("14-40", "hematoxylin", 20.0),
])
def test_diameter_is_the_typical_diameter_of_the_range(diameter, stain, typical):
    image = he_picture((140, 200), 1)
    keywords = {"stain": stain} if stain else {"channel": "red", "cells": "dark"}
    result = isletrix.count(image, threshold="auto", diameter=diameter, **keywords)
    assert result.diameter == pytest.approx(typical, rel=1e-12)
    assert result.diameter_estimated is False
