"""isletrix.read: the project's readers, their depth kept, and failures as
OSError naming the file with nothing written to stderr."""

import os
import subprocess
import sys

import numpy
import pytest
from PIL import Image

import isletrix
from conftest import SAMPLES

DATA = os.path.join(os.path.dirname(__file__), "..", "data")


@pytest.mark.parametrize("path, dtype, shape, highest", [
    (os.path.join(SAMPLES, "tissue.bmp"), numpy.uint8, (160, 240, 3), 255),
    (os.path.join(DATA, "tiff", "grey16.tif"), numpy.uint16, None, None),
    (os.path.join(DATA, "tiff", "grey12in16.tif"), numpy.uint16, None, 4095),
    (os.path.join(DATA, "tiff", "grey8.tif"), numpy.uint8, None, None),
])
def test_read_keeps_the_file_depth(path, dtype, shape, highest):
    image = isletrix.read(path)
    assert image.dtype == dtype
    assert image.ndim == 2 or image.shape[2] == 3
    if shape:
        assert image.shape == shape
    if highest:
        assert image.max() <= highest


def test_read_equals_pillow():
    path = os.path.join(SAMPLES, "grid.bmp")
    assert numpy.array_equal(isletrix.read(path), numpy.asarray(Image.open(path).convert("RGB")))


def test_pages_of_a_tiff(tmp_path):
    path = tmp_path / "pages.tif"
    pages = [numpy.full((8, 9), v, numpy.uint8) for v in (10, 20)]
    Image.fromarray(pages[0]).save(path, save_all=True, append_images=[Image.fromarray(pages[1])])
    assert isletrix.read(path, page=2).max() == 20
    assert isletrix.read(str(path)).max() == 10
    with pytest.raises(OSError, match="pages.tif"):
        isletrix.read(path, page=3)
    with pytest.raises(ValueError, match="page"):
        isletrix.read(path, page=0)


def broken(tmp_path, name, data):
    path = tmp_path / name
    path.write_bytes(data)
    return path


@pytest.mark.parametrize("make", [
    lambda tmp: tmp / "missing.png",
    lambda tmp: broken(tmp, "cut.bmp", open(os.path.join(SAMPLES, "tissue.bmp"), "rb").read()[:300]),
    lambda tmp: broken(tmp, "noise.tif", b"II*\0" + bytes(range(256)) * 4),
    lambda tmp: broken(tmp, "empty.jpg", b""),
    lambda tmp: broken(tmp, "text.png", b"not a picture at all"),
    lambda tmp: broken(tmp, "picture.xyz", b"BM"),
])
@pytest.mark.parametrize("reader", [isletrix.read, isletrix.count])
def test_a_file_that_cannot_be_read_is_an_oserror_naming_it(make, reader, tmp_path):
    path = make(tmp_path)
    with pytest.raises(OSError, match=path.name):
        reader(path)


def test_nothing_is_written_to_stderr(tmp_path):
    """libtiff, libpng and libjpeg would print warnings of their own."""
    broken(tmp_path, "noise.tif", b"II*\0" + bytes(range(256)) * 4)
    broken(tmp_path, "cut.png", open(os.path.join(SAMPLES, "tissue.bmp"), "rb").read()[:300])
    broken(tmp_path, "cut.jpg", b"\xff\xd8\xff\xe0" + bytes(200))
    script = (
        "import sys, isletrix, numpy\n"
        "for name in sys.argv[1:]:\n"
        "    try:\n"
        "        isletrix.read(name)\n"
        "    except OSError as error:\n"
        "        print(error)\n"
        "try:\n"
        "    isletrix.count(numpy.zeros((4, 4)))\n"
        "except TypeError as error:\n"
        "    print(error)\n"
    )
    names = [str(tmp_path / n) for n in ("noise.tif", "cut.png", "cut.jpg")]
    done = subprocess.run([sys.executable, "-c", script, *names], capture_output=True, text=True, check=True)
    assert done.stderr == ""
    assert len(done.stdout.splitlines()) == 4


@pytest.mark.parametrize("keywords, message", [
    ({"threshold": 300}, "grey8.tif: level 300 is outside the picture's range 0 to 255"),
    ({"threshold": "auto", "stain": "dab"}, "grey8.tif: stain needs a colour picture"),
    ({"lines": numpy.zeros((5, 5), bool)}, "lines: the lines are 5 x 5, but .*grey8.tif is"),
])
def test_options_that_do_not_fit_a_file_read_are_value_errors(keywords, message):
    with pytest.raises(ValueError, match=message):
        isletrix.count(os.path.join(DATA, "tiff", "grey8.tif"), **keywords)
