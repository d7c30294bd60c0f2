"""bench/make_whole_slide.py: the count it promises for --binary is the count
scipy finds in the file it wrote, and the file is the tiled BigTIFF the tiled
count reads."""

import os
import subprocess
import sys

import numpy
import pytest
import scipy.ndimage
import tifffile

MAKER = os.path.join(os.path.dirname(__file__), "..", "..", "bench", "make_whole_slide.py")


def make(path, *options):
    done = subprocess.run([sys.executable, MAKER, str(path), *options], capture_output=True, text=True, check=True)
    return int(done.stdout.split()[-1])


@pytest.mark.parametrize("size, tile, bits, seed", [
    ((1500, 1300), 256, 8, 2026),  # neither side a multiple of the tile
    ((700, 2100), 128, 16, 5),
])
def test_binary_count_is_known_by_construction(tmp_path, size, tile, bits, seed):
    out = tmp_path / "slide.tif"
    printed = make(out, "--binary", "--size", "%dx%d" % size, "--tile", str(tile), "--bits", str(bits),
                   "--seed", str(seed))
    with tifffile.TiffFile(out) as tif:
        assert tif.is_bigtiff
        page = tif.pages[0]
        assert page.is_tiled and (page.tilelength, page.tilewidth) == (tile, tile)
        pixels = page.asarray()
    assert pixels.shape == (size[1], size[0])
    white = (1 << bits) - 1
    assert set(numpy.unique(pixels)) == {0, white}
    assert printed > 1000
    assert scipy.ndimage.label(pixels == white)[1] == printed
    # No two cells so much as touch at a corner.
    assert scipy.ndimage.label(pixels == white, structure=numpy.ones((3, 3)))[1] == printed
    assert int((tmp_path / "slide.tif.count").read_text()) == printed


def test_same_seed_same_slide(tmp_path):
    for name in ("a.tif", "b.tif"):
        make(tmp_path / name, "--size", "600x500", "--tile", "128")
    a, b = tifffile.imread(tmp_path / "a.tif"), tifffile.imread(tmp_path / "b.tif")
    assert numpy.array_equal(a, b)
    # Bright nuclei on a dark ground.
    assert numpy.median(a) < 40 and a.max() > 150
