#!/usr/bin/python3
"""Writes the PNG, TIFF and JPEG test pictures under tests/data/ with other
programs (Pillow, ImageMagick's convert, libtiff's tiffcp), so that the
readers are checked against files they did not write.

Lossless files hold pattern(x, y, c) mod 2^bits (tests/analysis/micrograph_test.cpp
computes the same); JPEG files hold the smooth ramp(x, y, c), compared within
a tolerance. Run from anywhere with Debian's Python: /usr/bin/python3
scripts/make_micrograph_fixtures.py
"""
import os
import pathlib
import shutil
import struct
import subprocess
import tempfile

from PIL import Image

ROOT = pathlib.Path(__file__).resolve().parent.parent / "tests" / "data"
W, H = 19, 13  # odd on purpose: packed rows end mid-byte
CONVERT = "/usr/bin/convert"  # ImageMagick itself, not a stand-in earlier on PATH


def pattern(x, y, c):
    # Not multiples of 257 at 16 bits, every bit busy at every depth.
    return x * 2039 + y * 4093 + c * 977 + x * y * 61 + 13


def ramp(x, y, c):
    return x * 5 + y * 5 + c * 40 + 20  # at most 250: no wrap


def palette_colour(i):
    return ((i * 7) % 256, (i * 13 + 5) % 256, (i * 29 + 11) % 256)


def samples(bits, channels, f=pattern):
    m = (1 << bits) - 1
    return [f(x, y, c) & m for y in range(H) for x in range(W) for c in range(channels)]


def run(*args):
    subprocess.run(args, check=True)


def write_pnm(path, bits, channels, values):
    """A binary PGM/PPM with maxval 2^bits - 1 (16-bit big-endian)."""
    top = (1 << bits) - 1
    head = f"P{5 if channels == 1 else 6}\n{W} {H}\n{top}\n".encode()
    if top > 255:
        body = struct.pack(f">{len(values)}H", *values)
    else:
        body = bytes(values)
    path.write_bytes(head + body)


def pil_image(mode, bits, channels, f=pattern):
    values = samples(bits, channels, f)
    if mode == "I;16":
        return Image.frombytes("I;16", (W, H), struct.pack(f"<{len(values)}H", *values))
    if mode == "1":
        im = Image.new("1", (W, H))
        im.putdata([255 if v else 0 for v in values])
        return im
    return Image.frombytes(mode, (W, H), bytes(values))


def with_alpha(im, mode):
    alpha = Image.frombytes("L", (W, H), bytes((x * 13 + y * 7) % 256 for y in range(H) for x in range(W)))
    out = im.convert(mode)
    out.putalpha(alpha)
    return out


def palette_image(bits):
    count = 1 << bits
    im = Image.frombytes("P", (W, H), bytes(samples(bits, 1)))
    flat = []
    for i in range(256):
        flat.extend(palette_colour(i % count))
    im.putpalette(flat)
    return im


def set_tiff_compression(path, value):
    """Rewrites the Compression entry of every directory of a little-endian
    classic TIFF file (to get the old Deflate code, which tiffcp never writes)."""
    data = bytearray(path.read_bytes())
    assert data[:4] == b"II*\0"
    offset = struct.unpack_from("<I", data, 4)[0]
    while offset:
        count = struct.unpack_from("<H", data, offset)[0]
        for i in range(count):
            entry = offset + 2 + 12 * i
            if struct.unpack_from("<H", data, entry)[0] == 259:
                struct.pack_into("<H", data, entry + 8, value)
        offset = struct.unpack_from("<I", data, offset + 2 + 12 * count)[0]
    path.write_bytes(bytes(data))


def make_png(out, tmp):
    out.mkdir(parents=True, exist_ok=True)
    pil_image("1", 1, 1).save(out / "grey1.png")
    for bits in (2, 4):
        pgm = tmp / f"grey{bits}.pgm"
        write_pnm(pgm, bits, 1, samples(bits, 1))
        run(CONVERT, str(pgm), "-strip", "-define", f"png:bit-depth={bits}", "-define", "png:color-type=0",
            str(out / f"grey{bits}.png"))
    pil_image("L", 8, 1).save(out / "grey8.png")
    pil_image("L", 8, 1).save(out / "grey8-trns.png", transparency=5)
    pil_image("I;16", 16, 1).save(out / "grey16.png")
    pil_image("I;16", 12, 1).save(out / "grey12in16.png")
    with_alpha(pil_image("L", 8, 1), "LA").save(out / "grey8-alpha.png")
    palette_image(8).save(out / "palette8.png")
    palette_image(8).save(out / "palette8-trns.png", transparency=3)
    palette_image(4).save(out / "palette4.png", bits=4)
    pil_image("RGB", 8, 3).save(out / "rgb8.png")
    with_alpha(pil_image("RGB", 8, 3), "RGBA").save(out / "rgba8.png")
    ppm = tmp / "rgb16.ppm"
    write_pnm(ppm, 16, 3, samples(16, 3))
    run(CONVERT, str(ppm), "-strip", "PNG48:" + str(out / "rgb16.png"))
    run(CONVERT, str(ppm), "-strip", "-alpha", "set", "-channel", "A", "-evaluate", "set", "40%", "+channel",
        "PNG64:" + str(out / "rgba16.png"))
    run(CONVERT, str(ppm), "-strip", "-interlace", "PNG", "PNG48:" + str(out / "rgb16-interlaced.png"))
    pgm = tmp / "grey8.pgm"
    write_pnm(pgm, 8, 1, samples(8, 1))
    run(CONVERT, str(pgm), "-strip", "-interlace", "PNG", "-define", "png:color-type=0", "-define", "png:bit-depth=8",
        str(out / "grey8-interlaced.png"))
    # Broken: cut short, and a header byte changed under its checksum.
    whole = (out / "rgb8.png").read_bytes()
    (out / "truncated.png").write_bytes(whole[: len(whole) * 2 // 3])
    broken = bytearray(whole)
    broken[17] ^= 0x40  # inside IHDR's width
    (out / "bad-header.png").write_bytes(bytes(broken))


def make_tiff(out, tmp):
    out.mkdir(parents=True, exist_ok=True)
    grey8 = pil_image("L", 8, 1)
    grey8.save(out / "grey8.tif")
    grey8.save(out / "grey8-lzw.tif", compression="tiff_lzw")
    grey8.save(out / "grey8-packbits.tif", compression="packbits")
    grey8.save(out / "grey8-deflate.tif", compression="tiff_adobe_deflate")
    shutil.copy(out / "grey8-deflate.tif", out / "grey8-old-deflate.tif")
    set_tiff_compression(out / "grey8-old-deflate.tif", 32946)
    pil_image("I;16", 16, 1).save(out / "grey16.tif")
    pil_image("I;16", 12, 1).save(out / "grey12in16.tif", compression="tiff_lzw")
    run("tiffcp", "-s", "-r", "4", str(out / "grey16.tif"), str(out / "grey16-strips.tif"))
    run("tiffcp", "-t", "-w", "16", "-l", "16", "-c", "zip", str(out / "grey16.tif"), str(out / "grey16-tiled.tif"))
    pil_image("1", 1, 1).save(out / "grey1.tif")
    pgm1 = tmp / "grey1.pgm"
    write_pnm(pgm1, 1, 1, samples(1, 1))
    run(CONVERT, str(pgm1), "-depth", "1", "-define", "quantum:polarity=min-is-white", str(out / "grey1-miniswhite.tif"))
    pgm4 = tmp / "grey4.pgm"
    write_pnm(pgm4, 4, 1, samples(4, 1))
    run(CONVERT, str(pgm4), "-depth", "4", str(out / "grey4.tif"))
    pgm8 = tmp / "grey8.pgm"
    write_pnm(pgm8, 8, 1, samples(8, 1))
    run(CONVERT, str(pgm8), "-depth", "8", "-define", "quantum:polarity=min-is-white", str(out / "grey8-miniswhite.tif"))
    rgb8 = pil_image("RGB", 8, 3)
    rgb8.save(out / "rgb8.tif")
    run("tiffcp", "-p", "separate", "-c", "lzw", str(out / "rgb8.tif"), str(out / "rgb8-separate.tif"))
    run("tiffcp", "-t", "-w", "16", "-l", "16", "-p", "separate", "-c", "packbits", str(out / "rgb8.tif"),
        str(out / "rgb8-tiled-separate.tif"))
    with_alpha(rgb8, "RGBA").save(out / "rgba8.tif")
    ppm16 = tmp / "rgb16.ppm"
    write_pnm(ppm16, 16, 3, samples(16, 3))
    run(CONVERT, str(ppm16), "-depth", "16", "-compress", "Zip", str(out / "rgb16.tif"))
    run(CONVERT, str(ppm16), "-depth", "16", "-interlace", "Plane", str(out / "rgb16-separate.tif"))
    palette_image(8).save(out / "palette8.tif")
    run("tiffcp", str(out / "grey8.tif"), str(out / "grey16.tif"), str(out / "rgb8.tif"), str(out / "pages3.tif"))
    # Lossy: the smooth ramp through libtiff's JPEG codec (stored as YCbCr).
    Image.frombytes("RGB", (W, H), bytes(samples(8, 3, ramp))).save(tmp / "ramp.tif")
    run("tiffcp", "-c", "jpeg:95", str(tmp / "ramp.tif"), str(out / "rgb8-jpeg.tif"))
    # Refused variants.
    Image.frombytes("CMYK", (W, H), bytes(samples(8, 4))).save(out / "cmyk.tif")
    Image.new("F", (W, H), 0.5).save(out / "float.tif")
    Image.new("LAB", (W, H), (50, 10, 20)).save(out / "lab.tif")
    Image.new("YCbCr", (W, H), (50, 100, 150)).save(out / "ycbcr.tif")
    Image.new("I", (W, H), 7).save(out / "int32.tif")
    run(CONVERT, str(pgm8), "-depth", "32", "-define", "quantum:format=unsigned", str(out / "uint32.tif"))
    # Broken: cut inside the pixel data, and a first directory past the end.
    whole = (out / "rgb16.tif").read_bytes()
    (out / "truncated.tif").write_bytes(whole[: len(whole) // 2])
    broken = bytearray((out / "grey8.tif").read_bytes())
    struct.pack_into("<I", broken, 4, 0x7FFFFFF0)
    (out / "bad-header.tif").write_bytes(bytes(broken))


def make_jpeg(out, tmp):
    out.mkdir(parents=True, exist_ok=True)
    grey = Image.frombytes("L", (W, H), bytes(samples(8, 1, ramp)))
    rgb = Image.frombytes("RGB", (W, H), bytes(samples(8, 3, ramp)))
    grey.save(out / "grey.jpg", quality=100)
    rgb.save(out / "rgb.jpg", quality=100, subsampling=0)
    rgb.save(out / "rgb420.jpeg", quality=95)
    rgb.save(out / "progressive.jpg", quality=100, subsampling=0, progressive=True)
    rgb.convert("CMYK").save(out / "cmyk.jpg", quality=95)
    # A 12-bit frame header over 8-bit data: refused at the header.
    data = bytearray((out / "grey.jpg").read_bytes())
    sof = data.index(b"\xff\xc0")
    data[sof + 4] = 12
    (out / "twelve-bit.jpg").write_bytes(bytes(data))
    whole = (out / "rgb.jpg").read_bytes()
    (out / "truncated.jpg").write_bytes(whole[: len(whole) * 2 // 3])
    broken = bytearray(whole)
    sof = broken.index(b"\xff\xc0")
    broken[sof + 9] = 7  # seven components
    (out / "bad-header.jpg").write_bytes(bytes(broken))


def main():
    with tempfile.TemporaryDirectory() as t:
        tmp = pathlib.Path(t)
        make_png(ROOT / "png", tmp)
        make_tiff(ROOT / "tiff", tmp)
        make_jpeg(ROOT / "jpeg", tmp)


if __name__ == "__main__":
    main()
