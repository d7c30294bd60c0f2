"""isletrix.count of a file in tiles: the count, table and labels of the
whole picture at any tile size, the budget that sends a file to tiles, and
the options refused."""

import struct

import numpy
import pytest
import tifffile

import isletrix
from conftest import at_once, blobs, he_picture, micrograph16, reference_labels


def binary_cells(shape, seed):
    """White discs up to 40 pixels across, so that many cross tile seams."""
    return blobs(shape, 60, 20, seed).astype(numpy.uint8) * 255


def write(path, picture, **layout):
    tifffile.imwrite(path, picture, **layout)
    return path


def same_tables(a, b):
    assert list(a) == list(b)
    for name in a:
        assert a[name].dtype == b[name].dtype, name
        assert numpy.array_equal(a[name], b[name]), name


PICTURES = {
    # Striped: read as a stream of rows, each tile row's band kept.
    "binary striped": (lambda: binary_cells((301, 419), 4), {}, {}),
    # Stored in tiles of its own, of another size than the count's.
    "binary in stored tiles": (lambda: binary_cells((333, 290), 5), {"tile": (64, 64)}, {}),
    # Pure white cells on grey: the table has intensities, found tile by tile.
    "grey without a threshold": (lambda: numpy.where(binary_cells((230, 270), 3) > 0, 255,
                                                     micrograph16((230, 270), 3) >> 9).astype(numpy.uint8), {}, {}),
    "grey with an automatic threshold": (lambda: micrograph16((280, 350), 6), {}, {"threshold": "auto"}),
    "a filter leaving cells out": (lambda: binary_cells((300, 300), 7), {"tile": (32, 32)},
                                   {"min_area": 300, "exclude_edges": True}),
    "rgb, a channel thresholded": (lambda: numpy.stack([binary_cells((200, 260), s) for s in (8, 9, 10)], -1),
                                   {"photometric": "rgb"}, {"threshold": 100, "channel": "green"}),
    "the recipe, its size filter leaving specks out": (lambda: micrograph16((260, 300), 13), {"tile": (32, 32)},
                                                        {"threshold": "auto", "diameter": 9}),
    "the split without a recipe": (lambda: binary_cells((260, 300), 16), {}, {"split": True}),
    "the recipe and the split": (lambda: micrograph16((250, 320), 15), {"tile": (32, 32)},
                                 {"threshold": "auto", "diameter": 9, "split": True}),
    "brightfield, a stain's amount under the recipe": (lambda: he_picture((240, 280), 14), {"photometric": "rgb"},
                                                        {"threshold": "auto", "diameter": 20, "stain": "hematoxylin"}),
}


@pytest.mark.parametrize("name", list(PICTURES))
def test_tiles_give_the_whole_count_table_and_labels(tmp_path, name):
    make, layout, options = PICTURES[name]
    path = write(tmp_path / "picture.tif", make(), **layout)
    whole = isletrix.count(path, **options)
    assert not whole.tiled
    assert whole.count > 5
    if "min_area" in options:
        assert whole.left_out > 0
    if "without a threshold" in name:
        assert "mean" in whole.table
    for tile in (61, 256):
        tiled = isletrix.count(path, tile=tile, labels=True, **options)
        assert tiled.tiled
        assert (tiled.count, tiled.left_out, tiled.level, tiled.plane, tiled.diameter) == (
            whole.count, whole.left_out, whole.level, whole.plane, whole.diameter)
        same_tables(tiled.table, whole.table)
        assert tiled.labels.dtype == numpy.int32 and not tiled.labels.flags.writeable
        assert numpy.array_equal(tiled.labels, whole.labels)


def test_tiled_count_and_labels_are_scipys(tmp_path):
    mask = binary_cells((257, 389), 11) > 0
    path = write(tmp_path / "cells.tif", mask.astype(numpy.uint8) * 255)
    expected, n = reference_labels(mask)
    for tile in (1, 2, 61):
        tiled = isletrix.count(path, tile=tile, labels=True)
        assert tiled.count == n
        assert numpy.array_equal(tiled.labels, expected)


def test_lines_cut_cells_across_tiles(tmp_path):
    picture = binary_cells((240, 300), 12)
    path = write(tmp_path / "cells.tif", picture)
    lines = numpy.zeros(picture.shape, bool)
    lines[:, 97] = lines[131, :] = True
    # A view with strides of its own, read in place.
    lines = numpy.asfortranarray(lines)
    whole = isletrix.count(path, lines=lines)
    tiled = isletrix.count(path, lines=lines, tile=50, labels=True)
    assert whole.count > isletrix.count(path).count
    assert tiled.count == whole.count
    same_tables(tiled.table, whole.table)
    assert numpy.array_equal(tiled.labels, whole.labels)
    with pytest.raises(ValueError, match="lines are 300 x 239"):
        isletrix.count(path, lines=lines[:-1], tile=50)


def test_without_labels_asked_a_tiled_count_has_none_and_does_not_colour(tmp_path):
    path = write(tmp_path / "cells.tif", binary_cells((120, 150), 13))
    tiled = isletrix.count(path, tile=40)
    assert tiled.labels is None
    assert "tiled" in repr(tiled)
    with pytest.raises(ValueError, match=r"cells.tif \(150 x 120 pixels\) was counted in tiles"):
        tiled.coloured(1)
    assert isletrix.count(path, labels=False).labels is None
    assert isletrix.count(path, labels=False).coloured(1).shape == (120, 150, 3)
    with pytest.raises(TypeError, match="labels"):
        isletrix.count(path, labels="yes")


@pytest.mark.parametrize("keywords, error, message", [
    ({"tile": 0}, ValueError, "tile needs a side in pixels from 1 to 65536, not '0'"),
    ({"tile": -5}, ValueError, "tile needs a side"),
    ({"tile": 65537}, ValueError, "tile needs a side"),
    ({"tile": 2.5}, TypeError, "tile needs a whole number"),
    ({"tile": True}, TypeError, "tile needs a whole number"),
    ({"memory": 0}, ValueError, "memory needs a size such as 2G"),
    ({"memory": "lots"}, ValueError, "memory needs a size"),
    ({"memory": -1}, ValueError, "memory needs a size"),
    ({"memory": 1.5}, TypeError, "memory needs a whole number"),
    ({"tile": 64, "threshold": "auto", "diameter": "auto"}, ValueError,
     "tile needs the cell diameter given: diameter auto estimates it on the whole picture"),
])
def test_bad_tile_and_memory_values(tmp_path, keywords, error, message):
    path = write(tmp_path / "cells.tif", binary_cells((60, 60), 14))
    with pytest.raises(error, match=message.replace("(", r"\(")):
        isletrix.count(path, **keywords)


def test_tile_and_memory_are_for_files():
    with pytest.raises(ValueError, match="tile and memory are for a picture file"):
        isletrix.count(numpy.ones((9, 9), bool), tile=4)
    with pytest.raises(ValueError, match="tile and memory are for a picture file"):
        isletrix.count(numpy.ones((9, 9), bool), memory="1G")


def test_a_small_budget_sends_the_file_to_tiles(tmp_path):
    # About 81 MB to count whole: over the budget, while tiles of 256 pixels
    # and less fit it.
    picture = numpy.tile(binary_cells((260, 325), 15), (10, 8))
    path = write(tmp_path / "large.tif", picture, tile=(512, 512))
    whole = isletrix.count(path)
    assert not whole.tiled
    for budget in ("75M", 75 << 20):
        small = isletrix.count(path, memory=budget)
        assert small.tiled
        assert small.count == whole.count
        same_tables(small.table, whole.table)
    with pytest.raises(MemoryError, match=r"large.tif: counting it needs about 6\d.\d MB in tiles "
                                          r"\(\d+.\d MB whole\), over the memory budget of 8 MB"):
        isletrix.count(path, memory="8M")
    with pytest.raises(MemoryError, match="tiles of 256 pixels need about .* over the memory budget of 8 MB"):
        isletrix.count(path, memory="8M", tile=256)


def huge_tiff(path, width, height, tile=1024):
    """A tiled BigTIFF of 8-bit grey whose tiles all share one black stored
    tile: any size, in a few megabytes."""
    across, down = -(-width // tile), -(-height // tile)
    count = across * down
    entries = [(256, 16, width), (257, 16, height), (258, 3, 8), (259, 3, 1), (262, 3, 1), (277, 3, 1),
               (322, 3, tile), (323, 3, tile)]
    arrays = 16 + 8 + (len(entries) + 2) * 20 + 8
    data = arrays + 16 * count
    head = b"II+\0" + struct.pack("<HHQ", 8, 0, 16) + struct.pack("<Q", len(entries) + 2)
    for tag, kind, value in entries:
        head += struct.pack("<HHQQ", tag, kind, 1, value)
    head += struct.pack("<HHQQ", 324, 16, count, arrays) + struct.pack("<HHQQ", 325, 16, count, arrays + 8 * count)
    head += struct.pack("<Q", 0)
    with open(path, "wb") as f:
        f.write(head + struct.pack(f"<{count}Q", *([data] * count)) + struct.pack(f"<{count}Q", *([tile * tile] * count))
                + bytes(tile * tile))
    return path


def test_labels_past_two_to_the_31_pixels_are_refused_before_counting(tmp_path):
    path = huge_tiff(tmp_path / "huge.tif", 70000, 70000)
    with tifffile.TiffFile(path) as tif:
        assert tif.pages[0].shape == (70000, 70000)
    with pytest.raises(ValueError, match=r"huge.tif: 70000 x 70000 pixels, counted in tiles: labels are given up "
                                         r"to 2147483648 pixels"):
        isletrix.count(path, labels=True, tile=4096)


def test_two_threads_count_files_in_tiles_at_once(tmp_path):
    paths = [write(tmp_path / f"{seed}.tif", numpy.tile(binary_cells((250, 250), seed), (3, 3))) for seed in (16, 17)]
    alone = [isletrix.count(path, tile=64, labels=True) for path in paths]
    together = at_once(*[lambda path=path: isletrix.count(path, tile=64, labels=True) for path in paths])
    assert alone[0].count != alone[1].count
    for one, both in zip(alone, together):
        assert both.count == one.count
        same_tables(both.table, one.table)
        assert numpy.array_equal(both.labels, one.labels)
