"""Isletrix: counting cells in pictures and numpy arrays.

The same counting core as the isletrix-count command and the Isletrix window,
over numpy arrays read in place and picture files:

    import isletrix
    image = isletrix.read("cells.tif")
    result = isletrix.count(image, threshold="auto")
    print(result.count, result.to_pandas().head())
    stack = isletrix.read("nuclei.ome.tif")          # stack.axes: "ZCYX"
    dapi = isletrix.count(stack, threshold="auto", channel="DAPI", z="max")

Every function releases the GIL while it works and may be called from several
threads at once on different arrays.
"""

import numbers
import os
import warnings

import numpy

from . import _core
from .count_arguments import count_arguments, keyword_message
from .result import Result

__all__ = ["read", "count", "Result", "Stack", "PlaneWarning"]

_AXIS_LETTERS = "TZCYXS"


class PlaneWarning(UserWarning):
    """A picture of several channels, z planes or time points was counted on
    its first ones without being asked: which it counted."""


def _checked_axes(shape, axes, channel_names):
    """The axes and channel names a Stack of this shape keeps, or ValueError."""
    if not isinstance(axes, str):
        raise TypeError(f"axes needs a str such as 'ZCYX', not {type(axes).__name__}")
    if (len(axes) != len(shape) or len(set(axes)) != len(axes) or not set(axes) <= set(_AXIS_LETTERS)
            or "Y" not in axes or "X" not in axes):
        raise ValueError(f"axes '{axes}' do not fit shape {tuple(shape)}: give one of T, Z, C, Y, X and S (the "
                         "three colours) for each dimension, Y and X among them")
    if "S" in axes:
        channels = shape[axes.index("S")]
        if channels != 3 or "C" in axes:
            raise ValueError(f"axes '{axes}' do not fit shape {tuple(shape)}: S holds the three colours of a "
                             "colour picture, without C")
        default = ("red", "green", "blue")
    else:
        channels = shape[axes.index("C")] if "C" in axes else 1
        default = ("",) * channels
    if channel_names is None:
        return axes, default
    names = tuple(channel_names)
    if len(names) != channels or not all(isinstance(name, str) for name in names):
        raise ValueError(f"channel_names needs {channels} str, one for each channel, not {names!r}")
    return axes, names


class Stack(numpy.ndarray):
    """A picture file's samples as numpy (what isletrix.read returns), with
    what each dimension is, so that isletrix.count can choose a channel, z
    plane and time point in it as in the file.

    axes: a letter for each dimension: T (time points), Z (z planes), C
        (channels), Y, X, and S (the red, green and blue of a colour
        picture); read gives them in that order, leaving out those of one
        plane: "YX", "YXS", "CYX", "ZCYX", "TZCYX"... None once unknown.
    channel_names: a str for each channel: the OME-TIFF channel's name, ""
        for an unnamed one; ("red", "green", "blue") for a colour picture.

    Stack(array, axes, channel_names=None) views any array as one.

    A Stack is a numpy array in every other way. What keeps its shape
    (arithmetic, comparisons, astype, copies) keeps the axes; indexing by
    numbers and slices drops or keeps each axis (stack[1] of "TZCYX" is
    "ZCYX", stack[..., 10:50, 20:60] keeps all) and transposes reorder them;
    any other change of shape (a reduction such as max, a reshape) leaves
    axes None, and the array is then counted as a plain one.
    """

    def __new__(cls, data, axes, channel_names=None):
        stack = numpy.asarray(data).view(cls)
        stack.axes, stack.channel_names = _checked_axes(stack.shape, axes, channel_names)
        return stack

    def __array_finalize__(self, obj):
        if getattr(obj, "axes", None) is not None and obj.shape == self.shape:
            self.axes, self.channel_names = obj.axes, obj.channel_names
        else:
            self.axes = self.channel_names = None

    def _indexed(self, key):
        """The axes and channel names left after indexing by key, or Nones
        when the index is not plain numbers and slices."""
        key = key if isinstance(key, tuple) else (key,)
        plain = all(k is Ellipsis or isinstance(k, slice)
                    or (isinstance(k, numbers.Integral) and not isinstance(k, (bool, numpy.bool_))) for k in key)
        if not plain or sum(k is Ellipsis for k in key) > 1:
            return None, None
        if Ellipsis in key:
            i = key.index(Ellipsis)
            key = key[:i] + (slice(None),) * (len(self.axes) - len(key) + 1) + key[i + 1:]
        key = key + (slice(None),) * (len(self.axes) - len(key))
        if len(key) != len(self.axes):
            return None, None
        axes = "".join(a for a, k in zip(self.axes, key) if isinstance(k, slice))
        names = self.channel_names
        for letter in "CS":
            if letter in self.axes:
                chosen = key[self.axes.index(letter)]
                names = names[chosen] if isinstance(chosen, slice) else (names[chosen],)
        return axes, names

    def __getitem__(self, key):
        item = super().__getitem__(key)
        if isinstance(item, Stack):
            item.axes, item.channel_names = self._indexed(key) if self.axes is not None else (None, None)
        return item

    def transpose(self, *order):
        moved = super().transpose(*order)
        if self.axes is not None:
            if len(order) == 1 and not isinstance(order[0], numbers.Integral):
                order = order[0]
            if order is None or len(order) == 0:
                order = range(self.ndim - 1, -1, -1)
            moved.axes = "".join(self.axes[i] for i in order)
            moved.channel_names = self.channel_names
        return moved

    @property
    def T(self):
        return self.transpose()

    def swapaxes(self, first, second):
        order = list(range(self.ndim))
        order[first], order[second] = order[second], order[first]
        return self.transpose(order)

    def __reduce__(self):
        constructor, arguments, state = super().__reduce__()
        return constructor, arguments, (state, self.axes, self.channel_names)

    def __setstate__(self, state):
        array_state, self.axes, self.channel_names = state
        super().__setstate__(array_state)


def _path_text(path):
    return os.fsdecode(path)


def read(path, page=None):
    """Reads a picture file with Isletrix's own readers.

    path: a BMP, PNG, TIFF or JPEG file, chosen by the name's extension.
    page: None for the whole file: every channel, z plane and time point of
        a TIFF file (samples of a page, interleaved or planar; an ImageJ
        hyperstack; an OME-TIFF), or of a TIFF of several undescribed pages
        its first; or a page number from 1, to read that page alone as it
        is stored, its samples its channels.

    Returns a Stack (a numpy array) at the file's own depth: uint8 for 8 bits
    and fewer, uint16 above (a 12-bit TIFF gives its samples 0..4095 as they
    are). Its .axes say what each dimension is: "YX" for a grey picture,
    "YXS" (H x W x 3) for RGB, "CYX", "ZCYX", "TZCYX"... for a stack, in
    the order T, Z, C, Y, X, S, axes of one plane left out; its
    .channel_names give the OME-TIFF channels' names ("" when unnamed).
    Planes are read one at a time into the array.

    Raises OSError naming the file when it cannot be read, ValueError for a
    page below 1, MemoryError when memory runs out.
    """
    if page is not None and (isinstance(page, bool) or not isinstance(page, int)):
        raise TypeError(f"page needs a whole number, not {type(page).__name__}")
    data, axes, names = _core.read(_path_text(path), page)
    stack = data.view(Stack)
    stack.axes, stack.channel_names = axes, tuple(names)
    return stack


def count(image, *, threshold=None, threshold_factor=None, cells="bright", channel=None, z=None, time=None,
          page=None, stain=None, diameter=None, background=None, smooth=None, holes=None, lines=None, min_area=None,
          max_area=None, exclude_edges=False, split=False, smallest_cell=None, seed=None, tile=None, memory=None,
          labels=None):
    """Counts the cells of a picture held in a numpy array, or of a picture
    file, by the rules of isletrix-count.

    The cells are the 4-connected regions of cell pixels (a pixel joins its
    left, right, upper and lower neighbours, never a diagonal one). The
    outermost ring of pixels is the frame: it is never a cell pixel, so a cell
    touching the edge of the picture is closed there. Cells are numbered from
    1 in the order a scan column by column (x from left to right, and top to
    bottom within each column) meets their first pixel.

    image: a path (str, bytes or os.PathLike) of a picture file, read as
        isletrix-count reads it; or an array, in which what counts as a cell
        pixel depends on its dtype:
        bool: True is a cell pixel.
        uint8 or uint16, grey H x W or RGB H x W x 3: without a threshold
            only the maximum value (255, or 65535; white on RGB) is a cell
            pixel, as in a picture file; with one, the pixels above the level
            (cells="bright") or at or below it (cells="dark").
        A Stack (as isletrix.read returns) of several channels, z planes or
        time points is counted on the plane chosen by channel, z and time,
        as its file would be.
        Any strides (views such as a[::2, 10:-10], Fortran order) are read in
        place without a copy. Other dtypes raise TypeError, other shapes
        ValueError.
    threshold: None, "auto" (Otsu's level on the image's histogram, one bin
        per level), a method name as isletrix-count --threshold takes (otsu,
        li, triangle, isodata, mean, minimum, yen, huang, intermodes, moments,
        percentile, maxentropy, renyientropy, shanbhag, minerror), or a level
        (an int within the dtype's range). Under a recipe (diameter), "auto"
        is the recipe's own level, found in two passes.
    threshold_factor: a number above 0 that multiplies an automatic level.
    cells: "bright" or "dark", with a threshold.
    channel: the channel counted: its number from 1 or its name (an
        OME-TIFF channel's, any case); on an RGB image 1, 2 and 3 are red,
        green and blue. With a threshold, RGB images also take "luma"
        (0.299 R + 0.587 G + 0.114 B, rounded; None is the same), "red",
        "green" or "blue": what the threshold compares. Without channel a
        picture of several channels is counted on its first, and a
        PlaneWarning says so. A channel the picture lacks is refused
        (ValueError naming the channels it has), as is a colour on a grey
        picture.
    z: the z plane counted, from 1, or "max": the maximum over the z planes
        (read a plane at a time from a file). Without it the first, said by
        a PlaneWarning.
    time: the time point counted, from 1; without it the first.
    page: a file's page (from 1) counted as it is stored, its samples its
        channels; takes no z or time.
    stain: "hematoxylin", "eosin" or "dab", with a threshold, for brightfield
        RGB images: the threshold compares the stain's amount, separated from
        the colours by colour deconvolution (Ruifrok and Johnston's vectors,
        as scikit-image's rgb2hed), spread over 0..65535 (a level is given on
        that scale); cells are where it is high. Takes no channel; a grey
        image is refused.
    diameter: with a threshold, counts by the recipe for raw micrographs,
        driven by the typical cell diameter in pixels: a number D (cells D/2
        to 2D across, 0.7 D to 2D under a stain), "MIN-MAX" or a (MIN, MAX)
        pair, or "auto" to estimate it on the image (ValueError when too few
        objects stand out). The background is removed, the image smoothed,
        holes in cells filled, and objects smaller than a MIN-wide disc or
        larger than a MAX-wide one left out (counted in left_out).
        Result.diameter tells the diameter taken.
    background: with diameter, the rolling-ball radius of the background
        removed (default MAX), or "off".
    smooth: with diameter, the Gaussian sigma in pixels (default a thirtieth
        of the typical diameter), or "off".
    holes: with diameter, "fill" (the default) or "keep".
    lines: a bool array of the image's height and width, True for pixels of
        separating lines: those are never cell pixels.
    min_area, max_area: cells of fewer or more pixels are left out (counted in
        left_out, grey in coloured()).
    exclude_edges: leave out cells that touch the frame.
    split: True (or "auto") cuts touching round cells apart first, as the
        window's Suggest lines proposes, its seeds chosen per region (under a
        recipe the brightness where it suits the region, else the shape);
        "shape" seeds on the distance to the border, "intensity" (needs
        diameter) on the brightness the recipe makes ready.
    smallest_cell: with split, the diameter in pixels of the smallest cell the
        split keeps whole (default: from the picture).
    seed: the seed Result.coloured() uses by default.
    tile: a file only: count it in square tiles of this many pixels a side
        (1 to 65536), as isletrix-count --tile does, holding only the tiles
        at work. The count, table and labels are those of the whole picture,
        at any tile size. Takes diameter (given, not "auto"), stain and
        split; no z="max".
    memory: a file only: the memory the count may take, in bytes (an int)
        or as isletrix-count --memory takes it ("2G", "512M"); by default
        what the machine has free. A file whose whole count would not fit,
        or past 2**30 pixels, is counted in tiles that fit without being
        asked (Result.tiled); when not even small tiles fit, MemoryError
        says how much it needs.
    labels: whether Result.labels is given. None (the default): for a
        picture counted whole, not for one counted in tiles (they would take
        4 bytes a pixel). True: for one counted in tiles too, put together
        in a further pass over the file (ValueError past 2**31 pixels).
        False: never.

    Returns a Result: .count, .left_out, .level, .diameter,
    .diameter_estimated, .plane, .tiled, .labels, .table, .to_pandas() and
    .coloured(seed).

    Raises TypeError for an unaccepted dtype or argument type, ValueError for
    an unaccepted shape or option value or a plane the picture lacks (with
    isletrix-count's message), OSError naming a file that cannot be read,
    MemoryError when memory runs out.
    """
    arguments = count_arguments(threshold, cells, channel, min_area, max_area, exclude_edges, split, smallest_cell,
                                threshold_factor, stain, diameter, background, smooth, holes, z, time, page, tile,
                                memory)
    if labels is not None and not isinstance(labels, bool):
        raise TypeError(f"labels needs True, False or None, not {type(labels).__name__}")
    if seed is not None:
        if isinstance(seed, bool) or not isinstance(seed, int):
            raise TypeError(f"seed needs a whole number, not {type(seed).__name__}")
        if not 0 <= seed < 2**64:
            raise ValueError(f"seed needs a whole number from 0 to 18446744073709551615, not '{seed}'")
    if isinstance(image, (str, bytes, os.PathLike)):
        name = _path_text(image)
        counting = lambda: _core.count_file(name, lines, arguments, labels)  # noqa: E731
    else:
        if tile is not None or memory is not None:
            raise ValueError("tile and memory are for a picture file: an array in memory is counted whole")
        name = "image"
        axes = names = None
        if isinstance(image, Stack):
            axes, names = image.axes, image.channel_names
        elif not isinstance(image, numpy.ndarray):
            image = numpy.asarray(image)
        counting = lambda: _core.count(image, axes, list(names or ()), lines, arguments, labels)  # noqa: E731
    try:
        core = counting()
    except ValueError as error:
        raise ValueError(keyword_message(str(error))) from None
    if core.note:
        warnings.warn(f"{name}: {core.note}", PlaneWarning, stacklevel=2)
    return Result(core, seed)
