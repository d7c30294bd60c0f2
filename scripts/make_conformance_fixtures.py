#!/usr/bin/python3
"""Writes the fixtures for the readers' less common cases, beside the
samples each must decode to where it is read (NAME.pnm: P5 grey or P6 RGB):

tests/data/jpeg/arithmetic/  arithmetic-coded JPEG files (cjpeg -arithmetic):
    whole ones, ones whose scans end in zeros the encoder left off, and the
    same cut short, with and without an end marker appended.
    (bad-code-claims-16384.jpg there is a fuzzer's find, kept as found.)
tests/data/tiff/             old-style JPEG (compression 6) pages, made by
    hand around cjpeg's output, and a page without a photometric tag.
tests/data/tiff/claims/      a few hundred bytes of ZSTD, LZMA and fax data
    whose headers claim pictures of gigabytes. (zstd-65527-samples-fuzzed.tif
    there is a fuzzer's find, kept as found.)

    /usr/bin/python3 scripts/make_conformance_fixtures.py

Needs cjpeg and djpeg (libjpeg-turbo-progs), tifffile and Pillow. The
references of the JPEG files are djpeg's decode; of the old-style JPEG pages,
the embedded JPEG decoded by djpeg (libtiff converts the colours itself, so
the test allows a few levels).
"""
import io
import pathlib
import struct
import subprocess
import tempfile

import numpy as np
import tifffile
from PIL import Image

ROOT = pathlib.Path(__file__).resolve().parent.parent
JPEG = ROOT / "tests" / "data" / "jpeg" / "arithmetic"
TIFF = ROOT / "tests" / "data" / "tiff"

EOI = b"\xff\xd9"


def pnm(samples):
    height, width = samples.shape[:2]
    magic = b"P5" if samples.ndim == 2 else b"P6"
    return magic + b"\n%d %d\n255\n" % (width, height) + samples.astype(np.uint8).tobytes()


def cjpeg(samples, path, *options):
    with tempfile.NamedTemporaryFile(suffix=".pnm") as source:
        source.write(pnm(samples))
        source.flush()
        subprocess.run(["cjpeg", *options, "-outfile", str(path), source.name], check=True)


def djpeg(path):
    out = subprocess.run(["djpeg", "-pnm", str(path)], check=True, capture_output=True).stdout
    return np.asarray(Image.open(io.BytesIO(out)))


def textured(height, width):
    # Detail everywhere, so that every row costs the coder real bytes.
    y, x = np.mgrid[0:height, 0:width]
    rng = np.random.default_rng(7)
    noise = rng.integers(0, 60, (height, width))
    return np.dstack([(x * 3 + y + noise) % 256, (x * y // 7 + noise) % 256, (y * 5 + 2 * noise) % 256]).astype(np.uint8)


def make_arithmetic():
    JPEG.mkdir(parents=True, exist_ok=True)
    picture = textured(149, 227)  # the size of libjpeg-turbo's own test picture

    def whole(name, samples, *options):
        path = JPEG / (name + ".jpg")
        cjpeg(samples, path, "-arithmetic", *options)
        (JPEG / (name + ".pnm")).write_bytes(pnm(djpeg(path)))
        return path.read_bytes()

    sequential = whole("sequential", picture)
    whole("progressive", picture, "-progressive")
    whole("restarts", picture, "-restart", "1")
    whole("grey", picture[:, :, 0], "-grayscale")
    # The bottom half flat: the encoder leaves off the zeros that end the
    # scans, and a refining DC scan ends in one zero bit per block.
    flat = picture.copy()
    flat[75:] = 0
    whole("flat-end", flat)
    whole("flat-end-progressive", flat, "-progressive")
    # Black: its refining DC scan ends in 4,096 zero bits left off.
    cjpeg(np.zeros((512, 512), np.uint8), JPEG / "black-progressive.jpg", "-arithmetic", "-progressive")

    # Cut short: at 2,000 bytes with an end marker appended (the decoder
    # would make up the rest from zeros), and without one. The Huffman-coded
    # twin of the first is refused by its own decoder.
    (JPEG / "cut-with-end.jpg").write_bytes(sequential[:2000] + EOI)
    (JPEG / "cut.jpg").write_bytes(sequential[:2000])
    cjpeg(picture, JPEG / "huffman.jpg")
    (JPEG / "huffman-cut-with-end.jpg").write_bytes((JPEG / "huffman.jpg").read_bytes()[:2000] + EOI)
    (JPEG / "huffman.jpg").unlink()
    # The frame header claiming 16384 x 16384 for the same few kilobytes.
    claim = bytearray(sequential)
    sof = claim.index(b"\xff\xc9")
    claim[sof + 5:sof + 9] = struct.pack(">HH", 16384, 16384)
    (JPEG / "claims-16384.jpg").write_bytes(bytes(claim))


def old_style_jpeg_tiff(path, jpeg, width, height, photometric=6, samples=3, subsampling=(2, 2)):
    """A one-strip page of compression 6 whose strip and JPEG interchange
    format both point at a whole JFIF stream, as old scanners wrote them."""
    entries = [(256, 4, width), (257, 4, height), (258, 3, None), (259, 3, 6), (262, 3, photometric),
               (273, 4, None), (277, 3, samples), (278, 4, height), (279, 4, len(jpeg)), (284, 3, 1),
               (513, 4, None), (514, 4, len(jpeg)), (530, 3, None)]
    ifd_size = 2 + 12 * len(entries) + 4
    bits_at = 8 + ifd_size
    data_at = bits_at + 8
    out = bytearray(b"II*\0" + struct.pack("<I", 8) + struct.pack("<H", len(entries)))
    for tag, kind, value in entries:
        if tag == 258:
            out += struct.pack("<HHII", tag, kind, samples, bits_at) if samples > 2 else struct.pack(
                "<HHIHH", tag, kind, samples, 8, 8)
        elif tag in (273, 513):
            out += struct.pack("<HHII", tag, kind, 1, data_at)
        elif tag == 530:
            out += struct.pack("<HHIHH", tag, kind, 2, *subsampling)
        elif kind == 3:
            out += struct.pack("<HHIHH", tag, kind, 1, value, 0)
        else:
            out += struct.pack("<HHII", tag, kind, 1, value)
    out += struct.pack("<I", 0) + struct.pack("<HHHH", 8, 8, 8, 0)
    path.write_bytes(bytes(out) + jpeg)


def make_tiff():
    y, x = np.mgrid[0:30, 0:40]
    smooth = np.dstack([x * 4 + 20, y * 5 + 30, 200 - x * 2 - y]).astype(np.uint8)
    with tempfile.TemporaryDirectory() as tmp:
        for sampling, factors in (("1x1", (1, 1)), ("2x2", (2, 2))):
            jpeg = pathlib.Path(tmp) / "embedded.jpg"
            cjpeg(smooth, jpeg, "-quality", "95", "-sample", sampling)
            name = f"old-jpeg-{sampling}"
            old_style_jpeg_tiff(TIFF / (name + ".tif"), jpeg.read_bytes(), 40, 30, subsampling=factors)
            (TIFF / (name + ".pnm")).write_bytes(pnm(djpeg(jpeg)))
        # Separated (CMYK) colour in old-style JPEG: libtiff's RGBA interface
        # does not take it.
        old_style_jpeg_tiff(TIFF / "old-jpeg-separated.tif", jpeg.read_bytes(), 40, 30, photometric=5)

    # JBIG, which is refused.
    tifffile.imwrite(TIFF / "jbig-source.tif", (np.arange(30 * 40) % 3 == 0).reshape(30, 40), photometric="minisblack")
    subprocess.run(["tiffcp", "-r", "30", "-c", "jbig", str(TIFF / "jbig-source.tif"), str(TIFF / "jbig.tif")], check=True)
    (TIFF / "jbig-source.tif").unlink()

    # No PhotometricInterpretation tag: libtiff's own reading (its RGBA
    # interface) takes such a grey page as min-is-black.
    grey = (np.arange(30 * 40) % 256).astype(np.uint8).reshape(30, 40)
    path = TIFF / "no-photometric.tif"
    tifffile.imwrite(path, grey)
    data = bytearray(path.read_bytes())
    ifd = struct.unpack("<I", data[4:8])[0]
    count = struct.unpack("<H", data[ifd:ifd + 2])[0]
    entries = [bytes(data[ifd + 2 + 12 * i:ifd + 14 + 12 * i]) for i in range(count)]
    kept = [e for e in entries if struct.unpack("<H", e[:2])[0] != 262]
    data[ifd:ifd + 2] = struct.pack("<H", len(kept))
    data[ifd + 2:ifd + 2 + 12 * count + 4] = b"".join(kept) + struct.pack("<I", 0) + b"\0" * 12
    path.write_bytes(bytes(data))


def declare_size(path, width, height):
    """Patches the first page's width, height and rows per strip, so that
    its few bytes of data claim a width x height picture."""
    data = bytearray(path.read_bytes())
    ifd = struct.unpack("<I", data[4:8])[0]
    for i in range(struct.unpack("<H", data[ifd:ifd + 2])[0]):
        at = ifd + 2 + 12 * i
        tag, kind, count = struct.unpack("<HHI", data[at:at + 8])
        if tag in (256, 257, 278) and count == 1:
            data[at + 2:at + 12] = struct.pack("<HII", 4, 1, width if tag == 256 else height)
    path.write_bytes(bytes(data))


def make_claims():
    folder = TIFF / "claims"
    folder.mkdir(exist_ok=True)
    rgb16 = np.full((16, 16, 3), 1000, np.uint16)
    with tempfile.TemporaryDirectory() as tmp:
        for name, samples, codec, side, extra in (
                ("zstd-rgb16-16384", rgb16, "zstd", 16384, {"photometric": "rgb"}),
                ("zstd-grey16-32768", rgb16[:, :, 0], "zstd", 32768, {}),
                ("lzma-rgb16-16384", rgb16, "lzma", 16384, {"photometric": "rgb"}),
                ("fax2d-grey1-32768", np.zeros((16, 16), bool), "g3:2d", 32768, {})):
            plain = pathlib.Path(tmp) / "plain.tif"
            tifffile.imwrite(plain, samples, **extra)
            out = folder / (name + ".tif")
            subprocess.run(["tiffcp", "-r", "16", "-c", codec, str(plain), str(out)], check=True)
            declare_size(out, side, side)


if __name__ == "__main__":
    make_arithmetic()
    make_tiff()
    make_claims()
