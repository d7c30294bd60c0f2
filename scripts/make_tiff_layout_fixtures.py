#!/usr/bin/python3
"""Writes tests/data/tiff/layouts/: TIFF files in tiles and strips of every
layout the reader takes, each NAME.tif beside NAME.pnm, the samples it must
decode to (P5 grey or P6 RGB, maxval 2^bits - 1, 16-bit samples big-endian).

The pictures are written by tifffile and retiled or recompressed by tiffcp.
For lossless files the reference is the array that was written, checked
against tifffile's own decode where tifffile can decode the codec; for JPEG
tiles it is Pillow's decode.

    /usr/bin/python3 scripts/make_tiff_layout_fixtures.py
"""
import pathlib
import subprocess
import tempfile

import numpy as np
import tifffile
from PIL import Image

ROOT = pathlib.Path(__file__).resolve().parent.parent
OUT = ROOT / "tests" / "data" / "tiff" / "layouts"

# Neither side a multiple of the 16 x 16 tiles: the right and bottom tiles
# are partial.
HEIGHT, WIDTH = 30, 40


def pattern(bits, channels, salt=0):
    y, x, c = np.mgrid[0:HEIGHT, 0:WIDTH, 0:channels]
    values = (x * 2039 + y * 4093 + c * 977 + x * y * 61 + 13 + salt) % (1 << bits)
    values = values.astype(np.uint16 if bits > 8 else np.uint8)
    return values[:, :, 0] if channels == 1 else values


def smooth(channels):
    # JPEG tiles: a gentle ramp that survives compression closely.
    y, x, c = np.mgrid[0:HEIGHT, 0:WIDTH, 0:channels]
    values = (x * 4 + y * 3 + c * 40 + 20).astype(np.uint8)
    return values[:, :, 0] if channels == 1 else values


def write_pnm(path, samples, bits):
    channels = 1 if samples.ndim == 2 else 3
    magic = b"P5" if channels == 1 else b"P6"
    data = samples.astype(">u2" if bits > 8 else np.uint8).tobytes()
    path.write_bytes(magic + b"\n%d %d\n%d\n" % (WIDTH, HEIGHT, (1 << bits) - 1) + data)


def tiffcp(*args):
    subprocess.run(["tiffcp", *map(str, args)], check=True)


def check_tifffile(path, expected):
    try:
        decoded = tifffile.imread(path)
    except (ValueError, NotImplementedError, KeyError):
        return  # a codec tifffile cannot decode without imagecodecs
    assert np.array_equal(decoded, expected), path


def main():
    OUT.mkdir(parents=True, exist_ok=True)
    for old in OUT.iterdir():
        old.unlink()
    with tempfile.TemporaryDirectory() as tmp:
        tmp = pathlib.Path(tmp)

        def source(name, samples, **kwargs):
            path = tmp / (name + ".tif")
            tifffile.imwrite(path, samples, **kwargs)
            return path

        def keep(name, made, expected, bits):
            """made: the written file; expected: what it decodes to."""
            made.rename(OUT / (name + ".tif"))
            check_tifffile(OUT / (name + ".tif"), expected)
            write_pnm(OUT / (name + ".pnm"), expected, bits)

        tiles = ("-t", "-w", "16", "-l", "16")

        # Depths and colour types, uncompressed tiles.
        grey8 = pattern(8, 1)
        grey16 = pattern(16, 1)
        rgb8 = pattern(8, 3)
        rgb16 = pattern(16, 3)
        tifffile.imwrite(OUT / "grey8-tiles.tif", grey8, tile=(16, 16))
        write_pnm(OUT / "grey8-tiles.pnm", grey8, 8)
        tifffile.imwrite(OUT / "grey16-tiles.tif", grey16, tile=(16, 16))
        write_pnm(OUT / "grey16-tiles.pnm", grey16, 16)
        tifffile.imwrite(OUT / "rgb8-tiles.tif", rgb8, tile=(16, 16), photometric="rgb")
        write_pnm(OUT / "rgb8-tiles.pnm", rgb8, 8)
        tifffile.imwrite(OUT / "rgb16-planar-tiles.tif", np.moveaxis(rgb16, 2, 0), tile=(16, 16),
                         photometric="rgb", planarconfig="separate")
        write_pnm(OUT / "rgb16-planar-tiles.pnm", rgb16, 16)
        rgba8 = np.dstack([rgb8, pattern(8, 1, salt=5)])
        tifffile.imwrite(OUT / "rgba8-tiles.tif", rgba8, tile=(16, 16), photometric="rgb",
                         extrasamples=["unassalpha"])
        write_pnm(OUT / "rgba8-tiles.pnm", rgb8, 8)
        # Tiles larger than the picture, and tiles of another shape.
        tifffile.imwrite(OUT / "grey8-one-big-tile.tif", grey8, tile=(64, 64))
        write_pnm(OUT / "grey8-one-big-tile.pnm", grey8, 8)
        tifffile.imwrite(OUT / "grey8-tall-tiles.tif", grey8, tile=(32, 16))
        write_pnm(OUT / "grey8-tall-tiles.pnm", grey8, 8)

        # 1-bit and min-is-white, palette: through tiffcp from strips.
        bits1 = (pattern(8, 1) & 1).astype(bool)
        tiffcp(*tiles, source("g1", bits1, photometric="minisblack"), tmp / "out.tif")
        keep("grey1-tiles", tmp / "out.tif", bits1.astype(np.uint8), 1)
        white = source("mw", grey8, photometric="miniswhite")
        tiffcp(*tiles, white, tmp / "mwt.tif")
        (OUT / "grey8-miniswhite-tiles.tif").write_bytes((tmp / "mwt.tif").read_bytes())
        write_pnm(OUT / "grey8-miniswhite-tiles.pnm", 255 - grey8, 8)
        colours = np.arange(256, dtype=np.uint16)
        colourmap = np.stack([(colours * 7) % 256, (colours * 13 + 5) % 256, (colours * 29 + 11) % 256]) * 257
        index = source("pal", grey8, photometric="palette", colormap=colourmap)
        tiffcp(*tiles, index, tmp / "palt.tif")
        (OUT / "palette8-tiles.tif").write_bytes((tmp / "palt.tif").read_bytes())
        write_pnm(OUT / "palette8-tiles.pnm", (colourmap.T[grey8] // 257).astype(np.uint8), 8)

        # Every lossless codec in tiles, grey 8 and 16 and RGB.
        for codec in ("lzw", "lzw:2", "zip", "zip:2", "packbits", "zstd", "lzma"):
            suffix = codec.replace(":2", "-predictor")
            for name, samples, bits, extra in (("grey8", grey8, 8, {}), ("grey16", grey16, 16, {}),
                                               ("rgb8", rgb8, 8, {"photometric": "rgb"})):
                written = source(name, samples, **extra)
                tiffcp(*tiles, "-c", codec, written, tmp / "out.tif")
                keep(f"{name}-tiles-{suffix}", tmp / "out.tif", samples, bits)
        planar = source("planar", np.moveaxis(rgb8, 2, 0), photometric="rgb", planarconfig="separate")
        tiffcp(*tiles, "-c", "lzw", planar, tmp / "out.tif")
        keep("rgb8-planar-tiles-lzw", tmp / "out.tif", rgb8, 8)
        tiffcp(*tiles, "-c", "g4", source("g1", bits1, photometric="minisblack"), tmp / "out.tif")
        keep("grey1-tiles-g4", tmp / "out.tif", bits1.astype(np.uint8), 1)

        # JPEG tiles, as YCbCr (subsampled) and as RGB: Pillow's decode is the
        # reference.
        for mode in ("jpeg", "jpeg:r"):
            name = "rgb8-tiles-jpeg" + ("-rgb" if mode.endswith("r") else "-ycbcr")
            tiffcp(*tiles, "-c", mode + ":90", source("smooth", smooth(3), photometric="rgb"), tmp / "out.tif")
            (tmp / "out.tif").rename(OUT / (name + ".tif"))
            decoded = np.asarray(Image.open(OUT / (name + ".tif")).convert("RGB"))
            write_pnm(OUT / (name + ".pnm"), decoded, 8)
        tiffcp(*tiles, "-c", "jpeg:90", source("smoothgrey", smooth(1)), tmp / "out.tif")
        (tmp / "out.tif").rename(OUT / "grey8-tiles-jpeg.tif")
        write_pnm(OUT / "grey8-tiles-jpeg.pnm", np.asarray(Image.open(OUT / "grey8-tiles-jpeg.tif")), 8)

        # Strips of several rows, the last one short, for the same codecs'
        # strip path.
        for codec in ("none", "zstd", "lzma"):
            tiffcp("-r", "7", "-c", codec, source("grey16", grey16), tmp / "out.tif")
            keep(f"grey16-strips7-{codec}", tmp / "out.tif", grey16, 16)

    # A second page in tiles after a first in strips: only the second page
    # is checked here (the test reads page 2 of files named *-page2).
    with tifffile.TiffWriter(OUT / "strips-then-tiles-page2.tif") as tif:
        tif.write(pattern(8, 1, salt=1))
        tif.write(rgb8, tile=(16, 16), photometric="rgb")
    write_pnm(OUT / "strips-then-tiles-page2.pnm", rgb8, 8)


if __name__ == "__main__":
    main()
