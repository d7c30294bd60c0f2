"""Isletrix: counting cells in pictures and numpy arrays.

The same counting core as the isletrix-count command and the Isletrix window,
over numpy arrays read in place:

    import isletrix
    image = isletrix.read("cells.tif")
    result = isletrix.count(image, threshold="auto")
    print(result.count, result.to_pandas().head())

Every function releases the GIL while it works and may be called from several
threads at once on different arrays.
"""

import numpy

from . import _core
from .count_arguments import count_arguments, keyword_message
from .result import Result

__all__ = ["read", "count", "Result"]


def read(path, page=1):
    """Reads a picture file with Isletrix's own readers.

    path: a BMP, PNG, TIFF or JPEG file, chosen by the name's extension.
    page: the page to read, from 1 (multi-page TIFF files have more than one).

    Returns a numpy array at the file's own depth: H x W for grey, H x W x 3
    for RGB; uint8 for 8 bits and fewer, uint16 above (a 12-bit TIFF gives its
    samples 0..4095 as they are).

    Raises OSError naming the file when it cannot be read, ValueError for a
    page below 1, MemoryError when memory runs out.
    """
    if isinstance(page, bool) or not isinstance(page, int):
        raise TypeError(f"page needs a whole number, not {type(page).__name__}")
    return _core.read(str(path) if not isinstance(path, bytes) else path.decode(), page)


def count(image, *, threshold=None, threshold_factor=None, cells="bright", channel=None, stain=None, diameter=None,
          background=None, smooth=None, holes=None, lines=None, min_area=None, max_area=None, exclude_edges=False,
          split=False, smallest_cell=None, seed=None):
    """Counts the cells of a picture held in a numpy array, by the rules of
    isletrix-count.

    The cells are the 4-connected regions of cell pixels (a pixel joins its
    left, right, upper and lower neighbours, never a diagonal one). The
    outermost ring of pixels is the frame: it is never a cell pixel, so a cell
    touching the edge of the picture is closed there. Cells are numbered from
    1 in the order a scan column by column (x from left to right, and top to
    bottom within each column) meets their first pixel.

    image: what counts as a cell pixel depends on its dtype:
        bool: True is a cell pixel.
        uint8 or uint16, grey H x W or RGB H x W x 3: without a threshold
            only the maximum value (255, or 65535; white on RGB) is a cell
            pixel, as in a picture file; with one, the pixels above the level
            (cells="bright") or at or below it (cells="dark").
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
    channel: "luma" (0.299 R + 0.587 G + 0.114 B, rounded; None is the
        same), "red", "green" or "blue": what a threshold compares on RGB
        images.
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

    Returns a Result: .count, .left_out, .level, .diameter,
    .diameter_estimated, .labels, .table, .to_pandas() and .coloured(seed).

    Raises TypeError for an unaccepted dtype or argument type, ValueError for
    an unaccepted shape or option value (with isletrix-count's message),
    MemoryError when memory runs out.
    """
    if not isinstance(image, numpy.ndarray):
        image = numpy.asarray(image)
    arguments = count_arguments(threshold, cells, channel, min_area, max_area, exclude_edges, split, smallest_cell,
                                threshold_factor, stain, diameter, background, smooth, holes)
    if seed is not None:
        if isinstance(seed, bool) or not isinstance(seed, int):
            raise TypeError(f"seed needs a whole number, not {type(seed).__name__}")
        if not 0 <= seed < 2**64:
            raise ValueError(f"seed needs a whole number from 0 to 18446744073709551615, not '{seed}'")
    try:
        core = _core.count(image, lines, arguments)
    except ValueError as error:
        raise ValueError(keyword_message(str(error))) from None
    return Result(core, seed)
