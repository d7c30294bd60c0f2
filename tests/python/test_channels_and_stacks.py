"""Channels, z planes and time points: isletrix.read of every TIFF layout
against tifffile's reading, and the plane counted (from the file, from the
array read, by isletrix-count) against scipy's labels of that plane."""

import csv
import pickle
import struct
import subprocess
import warnings

import numpy
import pytest
import tifffile
from PIL import Image

import isletrix
from conftest import COUNT, reference_labels

SHAPE = (64, 80)
NAMES = ["Phase", "DAPI", "GFP", "Cy5"]
# Spots far enough apart that discs on them never touch, nor the frame.
SPOTS = [(y, x) for y in range(8, 64 - 7, 12) for x in range(8, 80 - 7, 12)]


def discs(seed, count, radius=(3, 4), value=3000, noise=500, dtype=numpy.uint16):
    """`count` bright discs apart from each other on dim noise."""
    rng = numpy.random.default_rng(seed)
    ys, xs = numpy.ogrid[: SHAPE[0], : SHAPE[1]]
    plane = rng.integers(0, noise, SHAPE)
    for i in rng.choice(len(SPOTS), count, replace=False):
        y, x = SPOTS[i]
        r = rng.integers(radius[0], radius[1] + 1)
        plane[(ys - y) ** 2 + (xs - x) ** 2 <= r * r] = value
    return plane.astype(dtype)


def big_blobs(seed):
    """Two wide bright blobs, as a cytoplasm stain gives."""
    rng = numpy.random.default_rng(seed)
    ys, xs = numpy.ogrid[: SHAPE[0], : SHAPE[1]]
    plane = rng.integers(0, 500, SHAPE)
    plane[(ys - 20) ** 2 + (xs - 22) ** 2 <= 100] = 2500
    plane[(ys - 42) ** 2 + (xs - 58) ** 2 <= 121] = 2500
    return plane.astype(numpy.uint16)


# Phase noise alone, DAPI nuclei, GFP big blobs, Cy5 a few nuclei: a
# different count on each channel, so a wrong channel shows.
CHANNELS = numpy.stack([discs(1, 0), discs(2, 7), big_blobs(3), discs(4, 4)])
# Two time points of three z planes of two channels: each plane a
# different count (1 to 12).
STACK = numpy.stack([numpy.stack([numpy.stack([discs(100 + 6 * t + 2 * z + c, 1 + 6 * t + 2 * z + c)
                                               for c in range(2)]) for z in range(3)]) for t in range(2)])
STACK8 = numpy.stack([numpy.stack([numpy.stack([discs(200 + 6 * t + 2 * z + c, 12 - 6 * t - 2 * z - c, value=200,
                                                      noise=50, dtype=numpy.uint8)
                                               for c in range(2)]) for z in range(3)]) for t in range(2)])


def without_extra_samples(path):
    """Takes the ExtraSamples tag out of the first page, as writers that
    leave it out give a page of several grey samples."""
    with tifffile.TiffFile(path) as tif:
        assert not tif.is_bigtiff
        order = tif.byteorder
        ifd = tif.pages[0].offset
    data = bytearray(path.read_bytes())
    count = struct.unpack_from(order + "H", data, ifd)[0]
    codes = [struct.unpack_from(order + "H", data, ifd + 2 + 12 * i)[0] for i in range(count)]
    at = ifd + 2 + 12 * codes.index(338)
    end = ifd + 2 + 12 * count + 4  # the entries and the next page's offset
    data[at:end - 12] = data[at + 12:end]
    struct.pack_into(order + "H", data, ifd, count - 1)
    path.write_bytes(bytes(data))
    with tifffile.TiffFile(path) as tif:
        assert "ExtraSamples" not in tif.pages[0].tags


def interleaved(path, planes, **keywords):
    tifffile.imwrite(path, numpy.moveaxis(planes, 0, -1), photometric="minisblack", planarconfig="contig", **keywords)


def planar(path, planes, **keywords):
    tifffile.imwrite(path, planes, photometric="minisblack", planarconfig="separate", **keywords)


class Layout:
    """A file written by tifffile and what isletrix.read should make of it."""

    def __init__(self, name, write, data, axes, names=None, level=1000, kept=None):
        self.name, self.write, self.data, self.axes = name, write, data, axes
        self.names = tuple(names or [""] * (data.shape[axes.index("C")] if "C" in axes else 1))
        self.level = level
        self.kept = kept  # the channels read, when the file has others (alpha)

    def make(self, folder):
        path = folder / self.name
        self.write(path, self.data)
        return path


def channels_only(name, write, names=None, kept=None):
    planes = CHANNELS if kept is None else CHANNELS[:kept]
    return Layout(name, lambda p, _: write(p, CHANNELS), planes, "CYX", names, kept=kept)


LAYOUTS = {layout.name: layout for layout in [
    channels_only("interleaved.tif", interleaved),
    channels_only("planar.tif", planar),
    channels_only("interleaved-no-extrasamples.tif",
                  lambda p, d: (interleaved(p, d), without_extra_samples(p))),
    channels_only("planar-no-extrasamples.tif", lambda p, d: (planar(p, d), without_extra_samples(p))),
    # The last sample alpha: not a channel.
    channels_only("interleaved-alpha.tif", lambda p, d: interleaved(p, d, extrasamples=[0, 0, 2]), kept=3),
    channels_only("named-pages.ome.tif",
                  lambda p, d: tifffile.imwrite(p, d, metadata={"axes": "CYX", "Channel": {"Name": NAMES}}), NAMES),
    # tifffile names one Channel of four samples: no sample has a name of its own.
    channels_only("samples.ome.tif",
                  lambda p, d: interleaved(p, d, metadata={"axes": "YXC", "Channel": {"Name": NAMES}})),
    channels_only("imagej-channels.tif", lambda p, d: tifffile.imwrite(p, d, imagej=True, metadata={"axes": "CYX"})),
    Layout("tzcyx.ome.tif", lambda p, d: tifffile.imwrite(p, d, metadata={"axes": "TZCYX"}), STACK, "TZCYX"),
    Layout("tzcyx-samples.ome.tif",
           lambda p, d: tifffile.imwrite(p, numpy.moveaxis(d, 2, -1), photometric="minisblack", planarconfig="contig",
                                         metadata={"axes": "TZYXC"}), STACK, "TZCYX"),
    # Planes stored z fastest (DimensionOrder XYZCT), and time fastest (XYCTZ).
    Layout("czyx.ome.tif", lambda p, d: tifffile.imwrite(p, d.swapaxes(0, 1), metadata={"axes": "CZYX"}),
           STACK[0], "ZCYX"),
    Layout("ztyx.ome.tif", lambda p, d: tifffile.imwrite(p, d.swapaxes(0, 1), metadata={"axes": "ZTYX"}),
           STACK[:, :, 1], "TZYX"),
    Layout("imagej-tzcyx.tif", lambda p, d: tifffile.imwrite(p, d, imagej=True, metadata={"axes": "TZCYX"}),
           STACK, "TZCYX"),
    Layout("imagej-zcyx.tif", lambda p, d: tifffile.imwrite(p, d, imagej=True, metadata={"axes": "ZCYX"}),
           STACK[1], "ZCYX"),
    Layout("imagej-tzcyx-8bit.tif", lambda p, d: tifffile.imwrite(p, d, imagej=True, metadata={"axes": "TZCYX"}),
           STACK8, "TZCYX", level=100),
]}


@pytest.fixture(params=LAYOUTS)
def layout(request, tmp_path):
    layout = LAYOUTS[request.param]
    return layout, layout.make(tmp_path)


def tifffile_read(path, kept=None):
    """tifffile's reading of the file, its axes in isletrix's order."""
    with tifffile.TiffFile(path) as tif:
        series = tif.series[0]
        data = series.asarray()
        axes = series.axes.replace("S", "C")  # grey samples are channels
    ours = [a for a in "TZCYX" if a in axes]
    data = data.transpose([axes.index(a) for a in ours])
    if kept is not None:
        data = data[:kept]
    return data, "".join(ours)


def planes_of(axes, data):
    """Every (channel, z, time) from 1 of an array in isletrix's axes, with
    its plane, and the maximum over z of each channel and time point."""
    full = data.reshape([data.shape[axes.index(a)] if a in axes else 1 for a in "TZC"] + list(SHAPE))
    for t in range(full.shape[0]):
        for c in range(full.shape[2]):
            for z in range(full.shape[1]):
                yield (c + 1, z + 1, t + 1), full[t, z, c]
            yield (c + 1, "max", t + 1), full[t, :, c].max(axis=0)


def check_plane(result, plane, level):
    labels, n = reference_labels(plane > level)
    assert result.count == n
    assert numpy.array_equal(result.labels, labels)


def test_read_gives_the_whole_file_as_tifffile_reads_it(layout):
    layout, path = layout
    image = isletrix.read(path)
    expected, axes = tifffile_read(path, layout.kept)
    assert (image.axes, axes) == (layout.axes, layout.axes)
    assert image.channel_names == layout.names
    assert image.dtype == expected.dtype and image.shape == expected.shape
    assert numpy.array_equal(image, expected)
    assert numpy.array_equal(image, layout.data)


@pytest.mark.parametrize("source", ["path", "array"])
def test_every_plane_counts_as_scipy_labels_it(layout, source):
    layout, path = layout
    image = path if source == "path" else isletrix.read(path)
    counts = set()
    with warnings.catch_warnings():
        warnings.simplefilter("error")  # every plane asked for: nothing to say
        for (channel, z, time), plane in planes_of(layout.axes, layout.data):
            result = isletrix.count(image, threshold=layout.level, channel=channel, z=z, time=time)
            check_plane(result, plane, layout.level)
            counts.add((z == "max", result.count))
    assert len(counts) > 3  # the planes do differ


# (layout, what a count without channel, z or time says, which plane it counts)
UNASKED = [
    ("named-pages.ome.tif", "counting channel 1 of 4 (Phase)", lambda d: d[0]),
    ("planar.tif", "counting channel 1 of 4", lambda d: d[0]),
    ("tzcyx.ome.tif", "counting channel 1 of 2, z 1 of 3, time 1 of 2", lambda d: d[0, 0, 0]),
    ("imagej-zcyx.tif", "counting channel 1 of 2, z 1 of 3", lambda d: d[0, 0]),
    ("ztyx.ome.tif", "counting z 1 of 3, time 1 of 2", lambda d: d[0, 0]),
]


@pytest.mark.parametrize("name, note, first", UNASKED)
@pytest.mark.parametrize("source", ["path", "array"])
def test_a_stack_counted_unasked_is_counted_on_its_first_plane_and_says_so(name, note, first, source, tmp_path):
    layout = LAYOUTS[name]
    path = layout.make(tmp_path)
    image = path if source == "path" else isletrix.read(path)
    with pytest.warns(isletrix.PlaneWarning) as said:
        result = isletrix.count(image, threshold=layout.level)
    assert [str(w.message) for w in said] == [(str(path) if source == "path" else "image") + ": " + note]
    check_plane(result, first(layout.data), layout.level)


@pytest.mark.parametrize("name, keywords, plane", [
    ("named-pages.ome.tif", {"channel": "dapi"}, "channel 2 (DAPI)"),
    ("named-pages.ome.tif", {"channel": 4, "z": "max"}, "channel 4 (Cy5)"),
    ("tzcyx.ome.tif", {"channel": 2, "z": "max", "time": 2}, "channel 2, z max, time 2"),
    ("ztyx.ome.tif", {"z": 3, "time": 1}, "z 3, time 1"),
    ("imagej-zcyx.tif", {"channel": 1, "z": 2}, "channel 1, z 2"),
])
def test_result_names_the_plane_counted(name, keywords, plane, tmp_path):
    path = LAYOUTS[name].make(tmp_path)
    assert isletrix.count(path, threshold=1000, **keywords).plane == plane
    assert isletrix.count(isletrix.read(path), threshold=1000, **keywords).plane == plane


def test_a_picture_of_one_plane_has_no_plane_name(tmp_path):
    path = tmp_path / "grey.tif"
    tifffile.imwrite(path, CHANNELS[1])
    assert isletrix.count(path, threshold=1000).plane is None
    assert isletrix.count(CHANNELS[1], threshold=1000).plane is None


# (layout, keywords, the refusal after "NAME: ")
REFUSALS = [
    ("named-pages.ome.tif", {"channel": 5}, "no channel 5 (channels: 1 Phase, 2 DAPI, 3 GFP, 4 Cy5)"),
    ("named-pages.ome.tif", {"channel": "alpha"}, "no channel named 'alpha' (channels: 1 Phase, 2 DAPI, 3 GFP, 4 Cy5)"),
    ("named-pages.ome.tif", {"channel": "green"},
     "channel 'green' needs a colour picture; this one is grey (channels: 1 Phase, 2 DAPI, 3 GFP, 4 Cy5)"),
    ("interleaved.tif", {"channel": "luma"},
     "channel 'luma' needs a colour picture; this one is grey (channels: 1, 2, 3, 4)"),
    ("interleaved-alpha.tif", {"channel": 4}, "no channel 4 (channels: 1, 2, 3)"),
    ("tzcyx.ome.tif", {"channel": 1, "z": 9}, "no z plane 9 (the stack has 3 z planes)"),
    ("tzcyx.ome.tif", {"channel": 1, "z": 1, "time": 3}, "no time point 3 (the stack has 2 time points)"),
    ("imagej-zcyx.tif", {"channel": 2, "z": 1, "time": 2}, "no time point 2 (the stack has 1 time point)"),
    ("planar.tif", {"channel": 2, "z": 2}, "no z plane 2 (the stack has 1 z plane)"),
]


def cli_options(keywords, level=1000):
    options = ["--threshold", str(level)]
    for name, value in keywords.items():
        options += ["--" + name, str(value)]
    return options


@pytest.mark.parametrize("name, keywords, message", REFUSALS)
def test_a_plane_the_picture_lacks_is_refused_naming_what_it_has(name, keywords, message, tmp_path):
    path = LAYOUTS[name].make(tmp_path)
    with pytest.raises(ValueError) as error:
        isletrix.count(path, threshold=1000, **keywords)
    assert str(error.value) == f"{path}: {message}"
    with pytest.raises(ValueError) as error:
        isletrix.count(isletrix.read(path), threshold=1000, **keywords)
    assert str(error.value) == f"image: {message}"
    done = subprocess.run([COUNT, *cli_options(keywords), str(path)], capture_output=True, text=True)
    assert (done.returncode, done.stdout, done.stderr) == (2, "", f"isletrix-count: {path}: {message}\n")


@pytest.mark.parametrize("image, keywords, message", [
    (CHANNELS[1], {"channel": 2}, r"image: no channel 2 \(channels: 1\)"),
    (CHANNELS[1], {"channel": "red"}, r"image: channel 'red' needs a colour picture; this one is grey \(channels: 1\)"),
    (CHANNELS[1], {"z": 2}, r"image: no z plane 2 \(the stack has 1 z plane\)"),
    (CHANNELS[1], {"time": 2}, r"image: no time point 2 \(the stack has 1 time point\)"),
    (numpy.zeros(SHAPE + (3,), numpy.uint8), {"channel": 4}, r"image: no channel 4 \(channels: 1 red, 2 green, 3 blue\)"),
    (CHANNELS[1], {"page": 1}, "page picks a page of a file"),
    # A plain array of several planes says nothing of which axis is which.
    (CHANNELS, {"channel": 2}, r"image: shape \(4, 64, 80\) is not accepted"),
])
def test_a_plain_array_has_one_plane_or_its_colours(image, keywords, message):
    with pytest.raises(ValueError, match=message):
        isletrix.count(image, threshold=1000, **keywords)


def test_luma_of_a_grey_picture_is_its_grey(tmp_path):
    path = tmp_path / "grey.tif"
    tifffile.imwrite(path, CHANNELS[1])
    for image in (path, CHANNELS[1]):
        check_plane(isletrix.count(image, threshold=1000, channel="luma"), CHANNELS[1], 1000)
    done = subprocess.run([COUNT, "--threshold", "1000", "--channel", "luma", str(path)], capture_output=True, text=True)
    assert done.returncode == 0 and done.stderr == ""


@pytest.fixture
def colour_png(tmp_path):
    """Red, green and blue discs, each colour a different count; white where
    all three fall on the same spot."""
    rgb = numpy.stack([discs(31 + c, 2 + 3 * c, value=255, noise=40, dtype=numpy.uint8) for c in range(3)], axis=-1)
    path = tmp_path / "colours.png"
    Image.fromarray(rgb).save(path)
    return path, rgb


@pytest.mark.parametrize("source", ["path", "array"])
def test_a_colour_picture_s_channels_are_its_colours(colour_png, source):
    path, rgb = colour_png
    image = path if source == "path" else isletrix.read(path)
    if source == "array":
        assert image.axes == "YXS" and image.channel_names == ("red", "green", "blue")
    for channel, word in enumerate(["red", "green", "blue"], 1):
        by_number = isletrix.count(image, threshold=100, channel=channel)
        check_plane(by_number, rgb[..., channel - 1], 100)
        assert by_number.plane == f"channel {channel} ({word})"
        # The colour's name is the threshold's channel: the same cells.
        by_word = isletrix.count(image, threshold=100, channel=word)
        assert numpy.array_equal(by_word.labels, by_number.labels)
        assert by_word.plane is None
    # Without a threshold the colours together count their white; a channel
    # by number is a grey plane, whose maximum is a cell.
    check_plane(isletrix.count(image), (rgb == 255).all(axis=-1), 0)
    check_plane(isletrix.count(image, channel=2), rgb[..., 1] == 255, 0)


@pytest.mark.parametrize("keywords, error, message", [
    ({"channel": 0}, ValueError, "channel needs a channel's number from 1 or its name"),
    ({"channel": ""}, ValueError, "channel needs a channel's number from 1 or its name"),
    ({"channel": 1.0}, TypeError, "channel needs a number from 1 or a name"),
    ({"channel": True}, TypeError, "channel"),
    ({"z": 0}, ValueError, "z needs a z plane from 1 or 'max', not '0'"),
    ({"z": "top"}, ValueError, "z needs a z plane from 1 or 'max', not 'top'"),
    ({"z": 1.5}, TypeError, "z needs"),
    ({"time": 0}, ValueError, "time needs a time point from 1, not '0'"),
    ({"time": "2"}, TypeError, "time needs a whole number"),
    ({"page": 0}, ValueError, "page needs a page number from 1"),
    ({"page": 2, "z": 1}, ValueError, "page reads a raw page of the file: it takes no z or time"),
    ({"channel": "green"}, ValueError, "channel green needs threshold"),
])
def test_bad_plane_keywords_are_refused_before_reading(keywords, error, message, tmp_path):
    missing = tmp_path / "missing.tif"  # refused before it is opened
    for image in (missing, CHANNELS[1]):
        with pytest.raises(error, match=message):
            isletrix.count(image, **keywords)


# What a Stack keeps through numpy: (operation, keywords, the plane of the
# TZCYX data it then counts).
OPERATIONS = [
    ("a time point by index", lambda s: s[1], {"channel": 2, "z": 3}, lambda d: d[1, 2, 1]),
    ("a channel by index", lambda s: s[:, :, 0], {"z": "max", "time": 2}, lambda d: d[1, :, 0].max(axis=0)),
    ("cropped", lambda s: s[..., 10:50, 5:70], {"channel": 1, "z": 2, "time": 2}, lambda d: d[1, 1, 0, 10:50, 5:70]),
    ("stepped", lambda s: s[:, ::-1, :, ::2, ::3], {"channel": 2, "z": 1, "time": 1}, lambda d: d[0, 2, 1, ::2, ::3]),
    ("channels sliced", lambda s: s[:, :, 1:], {"channel": 1, "z": 1, "time": 2}, lambda d: d[1, 0, 1]),
    # Y and X keep the plane's rows and columns wherever they lie.
    ("transposed", lambda s: s.transpose(4, 3, 0, 2, 1), {"channel": 2, "z": 2, "time": 1}, lambda d: d[0, 1, 1]),
    ("channels last", lambda s: numpy.moveaxis(s, 2, -1), {"channel": 1, "z": "max", "time": 1},
     lambda d: d[0, :, 0].max(axis=0)),
    ("swapped", lambda s: s.swapaxes(0, 1), {"channel": 2, "z": 3, "time": 2}, lambda d: d[1, 2, 1]),
    ("Fortran-ordered copy", lambda s: s.copy(order="F"), {"channel": 1, "z": 3, "time": 2}, lambda d: d[1, 2, 0]),
    ("pickled", lambda s: pickle.loads(pickle.dumps(s)), {"channel": 2, "z": "max", "time": 2},
     lambda d: d[1, :, 1].max(axis=0)),
]


@pytest.mark.parametrize("operation, keywords, plane", [case[1:] for case in OPERATIONS],
                         ids=[case[0] for case in OPERATIONS])
def test_a_stack_keeps_its_axes_through_numpy(operation, keywords, plane, tmp_path):
    path = LAYOUTS["tzcyx.ome.tif"].make(tmp_path)
    image = operation(isletrix.read(path))
    check_plane(isletrix.count(image, threshold=1000, **keywords), plane(STACK), 1000)


def test_a_mask_of_a_stack_counts_any_z_plane_s_cells(tmp_path):
    path = LAYOUTS["tzcyx.ome.tif"].make(tmp_path)
    mask = isletrix.read(path) > 1000
    assert mask.axes == "TZCYX"
    result = isletrix.count(mask, channel=2, z="max", time=2)
    labels, n = reference_labels((STACK[1, :, 1] > 1000).any(axis=0))
    assert result.count == n and numpy.array_equal(result.labels, labels)


def test_named_channels_follow_a_slice(tmp_path):
    path = LAYOUTS["named-pages.ome.tif"].make(tmp_path)
    image = isletrix.read(path)[1:]
    assert image.channel_names == ("DAPI", "GFP", "Cy5")
    result = isletrix.count(image, threshold=1000, channel="gfp")
    check_plane(result, CHANNELS[2], 1000)
    assert result.plane == "channel 2 (GFP)"
    assert isletrix.read(path)[3].channel_names == ("Cy5",)


def test_a_change_of_shape_forgets_the_axes(tmp_path):
    path = LAYOUTS["tzcyx.ome.tif"].make(tmp_path)
    image = isletrix.read(path)
    for changed in (image.max(axis=1), image.reshape(6, 2, *SHAPE), image[None], image[[0, 1]]):
        assert changed.axes is None
        with pytest.raises(ValueError, match="shape"):
            isletrix.count(changed, threshold=1000, channel=1)


@pytest.mark.parametrize("data, axes, names, message", [
    (CHANNELS, "ZYX", ["a", "b"], "channel_names needs 1 str"),
    (CHANNELS, "CYX", ["a", "b"], "channel_names needs 4 str"),
    (CHANNELS, "CY", None, "axes 'CY' do not fit shape"),
    (CHANNELS, "CCY", None, "axes 'CCY' do not fit shape"),
    (CHANNELS, "QYX", None, "axes 'QYX' do not fit shape"),
    (CHANNELS, "SYX", None, "S holds the three colours"),
])
def test_a_stack_s_axes_must_fit_its_shape(data, axes, names, message):
    with pytest.raises(ValueError, match=message):
        isletrix.Stack(data, axes, names)


def test_a_stack_made_by_hand_counts_as_read():
    made = isletrix.Stack(STACK[0].swapaxes(0, 1), "CZYX", ["nuclei", "membrane"])
    check_plane(isletrix.count(made, threshold=1000, channel="Nuclei", z=3), STACK[0, 2, 0], 1000)


def test_a_raw_page_is_read_and_counted_as_it_is_stored(tmp_path):
    hyper = LAYOUTS["imagej-tzcyx.tif"].make(tmp_path)
    with tifffile.TiffFile(hyper) as tif:
        fourth = tif.pages[3].asarray()
    assert numpy.array_equal(fourth, STACK[0, 1, 1])  # the hyperstack's page order: C, then Z, then T
    page = isletrix.read(hyper, page=4)
    assert page.axes == "YX" and numpy.array_equal(page, fourth)
    with warnings.catch_warnings():
        warnings.simplefilter("error")  # a page is one plane: nothing to say
        for result in (isletrix.count(hyper, threshold=1000, page=4), isletrix.count(page, threshold=1000)):
            check_plane(result, fourth, 1000)
            assert result.plane is None
    # A page's samples are its channels.
    samples = LAYOUTS["interleaved.tif"].make(tmp_path)
    assert isletrix.read(samples, page=1).axes == "CYX"
    check_plane(isletrix.count(samples, threshold=1000, page=1, channel=2), CHANNELS[1], 1000)


def test_pages_not_described_as_a_stack_are_chosen_by_number(tmp_path):
    path = tmp_path / "pages.tif"
    with tifffile.TiffWriter(path) as tif:
        for plane in CHANNELS[1:3]:
            tif.write(plane, photometric="minisblack", metadata=None)
    image = isletrix.read(path)
    assert image.axes == "YX" and numpy.array_equal(image, CHANNELS[1])
    check_plane(isletrix.count(path, threshold=1000, page=2), CHANNELS[2], 1000)
    with pytest.raises(ValueError, match="its 2 pages are not described as z planes or time points"):
        isletrix.count(path, threshold=1000, z=2)


def run_count(*arguments):
    return subprocess.run([COUNT, *map(str, arguments)], capture_output=True, text=True)


def said_count(done):
    return int(done.stdout.strip().splitlines()[-1].rsplit(" ", 1)[1])


def test_isletrix_count_says_which_channel_it_counted_unasked(tmp_path):
    path = LAYOUTS["named-pages.ome.tif"].make(tmp_path)
    done = run_count("--threshold", 1000, path)
    assert done.returncode == 0
    assert done.stderr == f"isletrix-count: {path}: counting channel 1 of 4 (Phase)\n"
    assert said_count(done) == reference_labels(CHANNELS[0] > 1000)[1]
    asked = run_count("--channel", "DAPI", "--threshold", 1000, path)
    assert asked.stderr == "" and said_count(asked) == reference_labels(CHANNELS[1] > 1000)[1]


def test_isletrix_count_csv_has_the_plane_columns(tmp_path):
    stack = LAYOUTS["tzcyx.ome.tif"].make(tmp_path)
    channels = LAYOUTS["named-pages.ome.tif"].make(tmp_path)
    done = run_count("--csv", "--threshold", 1000, "--channel", 2, "--z", "max", "--time", 2, stack, channels)
    # The channels' file has no second time point: refused, the stack counted.
    assert done.returncode == 2
    assert done.stderr == f"isletrix-count: {channels}: no time point 2 (the stack has 1 time point)\n"
    header, *rows = list(csv.reader(done.stdout.splitlines()))
    row = dict(zip(header, rows[0]))
    assert header[-3:] == ["channel", "z", "time"] and len(rows) == 1
    assert (row["file"], row["channel"], row["z"], row["time"]) == (str(stack), "2", "max", "2")
    assert int(row["cells"]) == reference_labels(STACK[1, :, 1].max(axis=0) > 1000)[1]
    # Without the plane options, no plane columns.
    plain = run_count("--csv", "--threshold", 1000, "--channel", "gfp", channels)
    header, row = list(csv.reader(plain.stdout.splitlines()))
    assert header[-1] == "channel" and row[-1] == "3"
    assert int(row[1]) == reference_labels(CHANNELS[2] > 1000)[1]


def test_isletrix_count_page_of_a_hyperstack_is_the_raw_page(tmp_path):
    hyper = LAYOUTS["imagej-tzcyx.tif"].make(tmp_path)
    done = run_count("--threshold", 1000, "--page", 4, hyper)
    assert done.returncode == 0 and done.stderr == ""
    assert said_count(done) == reference_labels(STACK[0, 1, 1] > 1000)[1]
    refused = run_count("--threshold", 1000, "--page", 4, "--z", 2, hyper)
    assert refused.returncode == 2
    assert refused.stderr.startswith("isletrix-count: --page reads a raw page of the file: it takes no --z or --time\n")
