"""Result.labels against scipy.ndimage.label, 4-connected, with the outer
ring of pixels (the frame) taken out first."""

import numpy
import pytest

import isletrix
from conftest import blobs, reference_labels


MASKS = {
    "blobs": blobs((300, 400), 120, 12, 1),
    "noise": numpy.random.default_rng(2).random((257, 193)) < 0.55,
    # Under 32 columns or 64 rows the count fills instead of labelling runs.
    "narrow": numpy.random.default_rng(3).random((90, 20)) < 0.6,
    "short": numpy.random.default_rng(4).random((40, 300)) < 0.6,
    "spiral": numpy.kron(numpy.eye(40, dtype=bool)[::-1] | numpy.eye(40, dtype=bool), numpy.ones((3, 3), bool)),
    "full": numpy.ones((70, 70), bool),
    "tiny": numpy.ones((2, 2), bool),
}


@pytest.mark.parametrize("name", MASKS)
def test_labels_equal_scipy_in_column_scan_numbering(name):
    mask = MASKS[name]
    result = isletrix.count(mask)
    expected, n = reference_labels(mask)
    assert result.labels.dtype == numpy.int32 and result.labels.shape == mask.shape
    assert result.count == n
    # As partitions: a one-to-one map between the two labellings...
    pairs = numpy.unique(numpy.stack([result.labels.ravel(), expected.ravel()]), axis=1)
    assert len(numpy.unique(pairs[0])) == len(numpy.unique(pairs[1])) == pairs.shape[1]
    # ...and the same numbers, which the table's cell column and areas follow.
    assert numpy.array_equal(result.labels, expected)
    assert numpy.array_equal(result.table["cell"], numpy.arange(1, n + 1))
    assert numpy.array_equal(result.table["area"], numpy.bincount(expected.ravel(), minlength=n + 1)[1:])


def test_left_out_cells_keep_their_numbers():
    mask = MASKS["blobs"]
    everything = isletrix.count(mask)
    filtered = isletrix.count(mask, min_area=200, exclude_edges=True)
    assert numpy.array_equal(filtered.labels, everything.labels)
    areas = everything.table["area"]
    kept = (areas >= 200) & ~everything.table["touches_frame"]
    assert filtered.count == kept.sum() and filtered.left_out == (~kept).sum() > 0
    assert numpy.array_equal(filtered.table["cell"], everything.table["cell"][kept])
