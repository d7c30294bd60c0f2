"""What isletrix.count takes: dtypes, shapes, strided views read in place,
and what it refuses."""

import os
import tracemalloc

import numpy
import pytest

import isletrix
from conftest import blobs

MASK = blobs((200, 300), 60, 10, 5)


def same_cells(a, b):
    assert a.count == b.count and a.left_out == b.left_out
    assert numpy.array_equal(a.labels, b.labels)
    for name in b.table:
        assert numpy.array_equal(a.table[name], b.table[name]), name


# The same cells in every accepted form: white is the dtype's maximum.
FORMS = {
    "bool": MASK,
    "uint8": numpy.where(MASK, 255, 90).astype(numpy.uint8),
    "uint16": numpy.where(MASK, 65535, 40000).astype(numpy.uint16),
    "rgb8": numpy.stack([numpy.where(MASK, 255, 0), numpy.full(MASK.shape, 255), numpy.where(MASK, 255, 7)],
                        axis=-1).astype(numpy.uint8),
    "rgb16": numpy.repeat(numpy.where(MASK, 65535, 65534).astype(numpy.uint16)[..., None], 3, axis=-1),
}


@pytest.mark.parametrize("form", FORMS)
def test_every_dtype_finds_the_same_cells(form):
    result = isletrix.count(FORMS[form])
    reference = isletrix.count(MASK)
    assert result.count == reference.count > 20
    assert numpy.array_equal(result.labels, reference.labels)
    # A picture that is not just black and white has intensities.
    assert ("mean" in result.table) == (form not in ("bool",))


VIEWS = {
    "step and crop": lambda a: a[::2, 10:-10],
    "fortran order": numpy.asfortranarray,
    "transposed": lambda a: a.swapaxes(0, 1),
    "reversed": lambda a: a[::-1, ::-3],
    "column of a wider array": lambda a: numpy.stack([a, a], axis=-1)[..., 1],
}


@pytest.mark.parametrize("form", ["bool", "uint16", "rgb8"])
@pytest.mark.parametrize("view", VIEWS)
def test_views_count_as_their_copies(form, view):
    image = VIEWS[view](FORMS[form])
    assert not image.flags.c_contiguous or view == "fortran order"
    kwargs = {} if form == "bool" else {"threshold": "auto"}
    same_cells(isletrix.count(image, **kwargs), isletrix.count(numpy.ascontiguousarray(image), **kwargs))


def test_a_view_is_not_copied():
    base = numpy.zeros((1200, 2000, 3), numpy.uint8)
    base[100:900:3, 200:1600] = 255
    view = base[::2, 100:-100].transpose(1, 0, 2)  # neither C nor Fortran order
    isletrix.count(view[:64, :64])  # first-call setup out of the measure
    tracemalloc.start()
    try:
        result = isletrix.count(view, threshold=128)
        _, peak = tracemalloc.get_traced_memory()
    finally:
        tracemalloc.stop()
    # numpy allocates through tracemalloc's hooks, the core does not: a copy
    # of the view (2.4 MB) would show; the results (labels shared with the
    # core, a small table) do not.
    assert peak < view.nbytes // 10
    assert result.count == isletrix.count(numpy.ascontiguousarray(view), threshold=128).count


@pytest.mark.parametrize("image, message", [
    (numpy.zeros((10, 10)), "float64"),
    (numpy.zeros((10, 10), numpy.int64), "int64"),
    (numpy.zeros((10, 10), numpy.int8), "int8"),
    (numpy.zeros((10, 10), ">u2"), ">u2"),
    (numpy.zeros((10, 10), numpy.uint32), "uint32"),
    ([[1, 2], [3, 4]], "int64"),
])
def test_other_dtypes_are_refused_by_name(image, message):
    with pytest.raises(TypeError, match=message) as error:
        isletrix.count(image)
    assert "uint8" in str(error.value) and "bool" in str(error.value)


@pytest.mark.parametrize("image", [
    numpy.zeros(10, numpy.uint8),
    numpy.zeros((4, 10, 10), numpy.uint8),
    numpy.zeros((10, 10, 4), numpy.uint8),
    numpy.zeros((10, 10, 3), bool),
    numpy.zeros((2, 10, 10, 3), numpy.uint8),
])
def test_other_shapes_are_refused(image):
    with pytest.raises(ValueError, match="shape"):
        isletrix.count(image)


@pytest.mark.parametrize("keywords, error, message", [
    ({"threshold": "often"}, ValueError, "threshold needs 'auto'"),
    ({"threshold": 300}, ValueError, "level 300 is outside the picture's range 0 to 255"),
    ({"threshold": 1.5}, TypeError, "threshold"),
    ({"cells": "dark"}, ValueError, "cells dark needs threshold"),
    ({"threshold": "auto", "cells": "grey"}, ValueError, "cells needs 'bright' or 'dark'"),
    ({"threshold": "auto", "channel": "alpha"}, ValueError, r"image: no channel named 'alpha' \(channels: 1\)"),
    ({"min_area": -1}, ValueError, "min_area needs a whole number"),
    ({"min_area": 9, "max_area": 4}, ValueError, "min_area is above max_area"),
    ({"max_area": "4"}, TypeError, "max_area"),
    ({"smallest_cell": 3}, ValueError, "smallest_cell needs split"),
    ({"split": "sideways"}, ValueError, "split seeds on auto, shape or intensity"),
    ({"threshold": "auto", "split": "intensity"}, ValueError, "split intensity needs diameter"),
    ({"threshold": 100, "threshold_factor": 2}, ValueError, "threshold_factor needs an automatic level, not threshold"),
    ({"threshold": "auto", "threshold_factor": 0}, ValueError, "threshold_factor needs a number above 0"),
    ({"threshold": "auto", "threshold_factor": "2"}, TypeError, "threshold_factor"),
    ({"stain": "eosin"}, ValueError, "stain needs threshold"),
    ({"threshold": "auto", "stain": "purple"}, ValueError, "stain needs 'hematoxylin', 'eosin' or 'dab', not 'purple'"),
    ({"threshold": "auto", "stain": 1}, TypeError, "stain"),
    ({"threshold": "auto", "stain": "dab", "channel": "red"}, ValueError, "stain reads all three colours: it takes no"),
    ({"threshold": "auto", "stain": "hematoxylin"}, ValueError, "image: stain needs a colour picture"),
    ({"diameter": 20}, ValueError, "diameter needs threshold"),
    ({"threshold": "auto", "diameter": 0}, ValueError, "diameter needs D, MIN-MAX .* not '0'"),
    ({"threshold": "auto", "diameter": "9-3"}, ValueError, "diameter 9-3: MIN is above MAX"),
    ({"threshold": "auto", "diameter": (3,)}, ValueError, r"diameter needs D, MIN-MAX, \(MIN, MAX\)"),
    ({"threshold": "auto", "diameter": (5, "9")}, TypeError, "diameter"),
    ({"threshold": "auto", "diameter": True}, TypeError, "diameter"),
    ({"threshold": "auto", "diameter": "auto"}, ValueError, "image: the cell diameter cannot be estimated"),
    ({"threshold": "auto", "background": "off"}, ValueError, "background needs diameter"),
    ({"threshold": "auto", "diameter": 9, "smooth": -1}, ValueError, "smooth needs a size in pixels above 0 or 'off'"),
    ({"threshold": "auto", "diameter": 9, "background": [4]}, TypeError, "background"),
    ({"threshold": "auto", "diameter": 9, "holes": "open"}, ValueError, "holes needs 'fill' or 'keep'"),
    ({"threshold": "auto", "diameter": 9, "holes": True}, TypeError, "holes"),
    ({"seed": -1}, ValueError, "seed"),
    ({"lines": numpy.zeros((5, 5), bool)}, ValueError, "lines are 5 x 5, but the image is 30 x 20"),
    ({"lines": numpy.zeros((20, 30), numpy.uint8)}, TypeError, "lines: dtype uint8"),
])
def test_bad_options_are_refused_with_their_message(keywords, error, message):
    with pytest.raises(error, match=message):
        isletrix.count(numpy.zeros((20, 30), numpy.uint8), **keywords)


def test_a_threshold_on_a_bool_mask_is_refused():
    with pytest.raises(ValueError, match="bool"):
        isletrix.count(MASK, threshold="auto")


def test_labels_cannot_be_changed_behind_the_colouring():
    result = isletrix.count(MASK)
    with pytest.raises(ValueError):
        result.labels[5, 5] = 1


def test_coloured_takes_the_count_seed_and_paints_left_out_cells_grey():
    result = isletrix.count(MASK, min_area=150, seed=5)
    colours = result.coloured()
    assert numpy.array_equal(colours, result.coloured(5))
    assert not numpy.array_equal(colours, result.coloured(6))
    left_out = numpy.isin(result.labels, numpy.setdiff1d(numpy.arange(1, result.labels.max() + 1),
                                                         result.table["cell"]))
    assert (colours[left_out] == 0x80).all() and left_out.any()
    assert (colours[result.labels == 0] == 0).all()
    frame = result.to_pandas()
    assert list(frame.columns) == list(result.table) and len(frame) == result.count


@pytest.mark.skipif("libasan" in os.environ.get("LD_PRELOAD", ""),
                    reason="AddressSanitizer ends the process on an allocation this size")
def test_an_array_too_big_for_memory_is_a_memory_error():
    # No memory behind it: every pixel is the same byte.
    huge = numpy.broadcast_to(numpy.True_, (1 << 30, 1 << 21))
    with pytest.raises(MemoryError, match="image: not enough memory"):
        isletrix.count(huge)
