"""isletrix.count(stain=...) against colour deconvolution computed here in
numpy (and by scikit-image's rgb2hed where it is installed): the cells are
scipy's 4-connected labels of the stain's amount above the level, the frame
taken out, and the table's intensities are that amount."""

import numpy
import pytest
import scipy.ndimage

import isletrix
from conftest import he_picture, reference_labels

# Ruifrok and Johnston's stains, one a row: the optical density each adds to
# red, green and blue.
STAIN_COLOURS = numpy.array([[0.65, 0.70, 0.29], [0.07, 0.99, 0.11], [0.27, 0.57, 0.78]])
STAINS = ("hematoxylin", "eosin", "dab")
LEAST_LIGHT = 1e-6


def stain_amounts(image):
    """Each stain's amount per pixel, none below 0: the optical density
    (-log of the light, capped at a millionth, over -log of that) through
    the inverse of the stains' colours."""
    light = image / float(numpy.iinfo(image.dtype).max)
    density = numpy.log(numpy.maximum(light, LEAST_LIGHT)) / numpy.log(LEAST_LIGHT)
    return numpy.maximum(density @ numpy.linalg.inv(STAIN_COLOURS), 0)


def sixteen_bits(amounts, k):
    """Stain k's amounts spread so that the most it can reach is 65535 (not rounded)."""
    most = numpy.maximum(numpy.linalg.inv(STAIN_COLOURS)[:, k], 0).sum()
    return numpy.minimum(amounts[..., k] * 65535 / most, 65535)


def three_stains(shape=(120, 180), seed=4):
    """Discs of each stain, made by the stains' own model (the density is the
    amounts through the colours, the light a millionth to the density), and
    which pixels each stain's discs cover."""
    rng = numpy.random.default_rng(seed)
    ys, xs = numpy.ogrid[: shape[0], : shape[1]]
    discs = numpy.zeros((3,) + shape, bool)
    amounts = numpy.zeros(shape + (3,))
    for k in range(3):
        for y, x, r in zip(rng.integers(0, shape[0], 6), rng.integers(0, shape[1], 6), rng.integers(5, 12, 6)):
            disc = (ys - y) ** 2 + (xs - x) ** 2 <= r * r
            discs[k] |= disc
            amounts[..., k] = numpy.maximum(amounts[..., k], disc * rng.uniform(0.04, 0.09))
    light = LEAST_LIGHT ** (amounts @ STAIN_COLOURS)
    return numpy.rint(light * 255).astype(numpy.uint8), discs


def level_clear_of(amount, near):
    """The level nearest `near` that no amount comes within 1 of once
    rounded: there the count's single-precision amounts and these agree on
    every pixel's side."""
    for step in range(4000):
        for level in (near - step, near + step):
            if 0 <= level < 65535 and not (numpy.abs(amount - (level + 0.5)) < 1).any():
                return level
    raise AssertionError("no clear level near %d" % near)


THREE_STAINS, DISCS = three_stains()
PICTURES = {"three stains": THREE_STAINS, "three stains, 16 bits": THREE_STAINS.astype(numpy.uint16) * 257,
            "he": he_picture((140, 200), 1)}


@pytest.mark.parametrize("picture, stain", [
    ("three stains", "hematoxylin"),
    ("three stains", "eosin"),
    ("three stains", "dab"),
    ("three stains, 16 bits", "dab"),
    ("he", "hematoxylin"),
])
def test_cells_are_the_stain_amount_above_the_level(picture, stain):
    image = PICTURES[picture]
    k = STAINS.index(stain)
    amount = sixteen_bits(stain_amounts(image), k)
    automatic = isletrix.count(image, threshold="auto", stain=stain)
    level = level_clear_of(amount, automatic.level)
    result = isletrix.count(image, threshold=level, stain=stain)
    assert result.level == level
    expected, n = reference_labels(amount > level + 0.5)
    assert result.count == n > 2
    assert numpy.array_equal(result.labels, expected)
    # The intensities measured are the stain's 16-bit amount.
    rounded = numpy.rint(amount)
    cells = numpy.arange(1, n + 1)
    numpy.testing.assert_allclose(result.table["min"], scipy.ndimage.minimum(rounded, expected, cells), atol=1)
    numpy.testing.assert_allclose(result.table["max"], scipy.ndimage.maximum(rounded, expected, cells), atol=1)
    numpy.testing.assert_allclose(result.table["mean"], scipy.ndimage.mean(rounded, expected, cells), atol=0.5)
    if picture.startswith("three stains"):
        # Each stain finds its own discs alone, at the automatic level too.
        truth = reference_labels(DISCS[k])[0]
        assert numpy.array_equal(result.labels, truth)
        assert numpy.array_equal(automatic.labels, truth)


@pytest.mark.parametrize("picture, stain", [("three stains", "eosin"), ("three stains", "dab"),
                                            ("he", "hematoxylin")])
def test_stain_amounts_are_rgb2hed_spread_over_sixteen_bits(picture, stain):
    rgb2hed = pytest.importorskip("skimage.color").rgb2hed
    image = PICTURES[picture]
    k = STAINS.index(stain)
    theirs = rgb2hed(image)
    numpy.testing.assert_allclose(theirs, stain_amounts(image), atol=1e-9)
    amount = sixteen_bits(theirs, k)
    level = level_clear_of(amount, isletrix.count(image, threshold="auto", stain=stain).level)
    result = isletrix.count(image, threshold=level, stain=stain)
    assert numpy.array_equal(result.labels, reference_labels(amount > level + 0.5)[0])

