"""The result of isletrix.count."""


class Result:
    """The cells of one count.

    Attributes:
        count: the number of cells kept by the filters (min_area, max_area,
            exclude_edges), the count isletrix-count reports.
        left_out: the number of cells the filters left out.
        level: the threshold level applied (an int), or None when no
            threshold was given or a recipe (diameter) chose its own.
        diameter: under a recipe, the typical cell diameter in pixels it
            counted by (a float), the one isletrix-count prints for an
            estimate and writes in its CSV's diameter column: D for
            diameter=D (D/2 to 2D; under a stain 0.7 D to 2D), the
            geometric mean sqrt(MIN * MAX) for MIN-MAX (under a stain half
            of MAX), the estimate for "auto". None without a recipe.
        diameter_estimated: whether that diameter was estimated on the image
            (diameter="auto").
        plane: what was counted of a picture of several channels, z planes
            or time points, as "channel 2 (DAPI), z max" or "z 3, time 2";
            None for a picture of one plane.
        tiled: whether the file was counted in tiles (asked for with tile,
            or too large for the memory budget).
        labels: an int32 H x W array (read-only): 0 where there is no cell,
            else the cell's number, from 1 in the order a column-by-column
            scan meets the cells (the CSV's `cell` column). Cells left out by
            the filters keep their number. The frame (the outermost ring of
            pixels) is never a cell. None when count() was given
            labels=False, or counted in tiles without labels=True.
        table: a dict of numpy arrays, one per column of isletrix-count's
            --cells CSV, one entry per kept cell in number order: cell, area,
            centroid_x, centroid_y, x_min, y_min, x_max, y_max (the box,
            inclusive), perimeter (cell pixel edges that face a non-cell
            pixel), touches_frame, and with intensities (a threshold, or a
            picture not purely black and white) mean, min and max.
    """

    __slots__ = ("_core", "_seed")

    def __init__(self, core, seed):
        self._core = core
        self._seed = seed

    @property
    def count(self):
        """Cells kept by the filters."""
        return self._core.count

    @property
    def left_out(self):
        """Cells left out by the filters."""
        return self._core.left_out

    @property
    def level(self):
        """The threshold level applied, or None without a threshold."""
        return self._core.level

    @property
    def diameter(self):
        """The recipe's typical cell diameter in pixels, or None without one."""
        return self._core.diameter

    @property
    def diameter_estimated(self):
        """Whether the diameter was estimated on the image."""
        return self._core.diameter_estimated

    @property
    def plane(self):
        """The channel, z plane and time point counted, or None for a picture of one plane."""
        return self._core.plane or None

    @property
    def tiled(self):
        """Whether the file was counted in tiles."""
        return self._core.tiled

    @property
    def labels(self):
        """int32 H x W cell numbers (0: no cell), read-only; None when not asked for."""
        return self._core.labels

    @property
    def table(self):
        """The kept cells' measurements: a dict of numpy arrays by CSV column."""
        return self._core.table

    def to_pandas(self):
        """The table as a pandas DataFrame (pandas is imported only here)."""
        import pandas

        return pandas.DataFrame(self._core.table)

    def coloured(self, seed=None):
        """The picture as isletrix-count --save writes it, as an H x W x 3
        uint8 RGB array: every cell in its own random colour (cell n takes
        the n-th colour drawn from the seed), cells left out by the filters
        grey (0x808080), everything else as it was counted (the frame and
        lines black). seed: 0 to 2**64-1, the same as --seed gives the same
        colours; None takes count()'s seed, or without one the clock's."""
        if seed is None:
            seed = self._seed
        if seed is not None and (isinstance(seed, bool) or not isinstance(seed, int)):
            raise TypeError(f"seed needs a whole number, not {type(seed).__name__}")
        if seed is not None and not 0 <= seed < 2**64:
            raise ValueError(f"seed needs a whole number from 0 to 18446744073709551615, not '{seed}'")
        return self._core.coloured(seed)

    def __repr__(self):
        plane = f" plane={self.plane!r}" if self.plane else ""
        tiled = " tiled" if self.tiled else ""
        return f"<isletrix.Result count={self.count} left_out={self.left_out} level={self.level}{plane}{tiled}>"
