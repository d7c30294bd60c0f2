#!/usr/bin/python3
"""Writes seed files for the file-reader fuzzers into tests/data/fuzz/FORMAT/
(tiff, png, jpeg, bmp): small pictures in the layouts and codecs that the
libraries behind the readers know, so that the fuzzers start from inputs
that reach deep into libtiff, libpng and libjpeg-turbo, which are not
instrumented and so cannot guide the fuzzer there by themselves.

    /usr/bin/python3 scripts/make_fuzz_seeds.py [FORMAT...]

Every file is made here, by libtiff (called through ctypes), cjpeg and
jpegtran (libjpeg-turbo-progs), Pillow, or byte by byte for what no tool
writes (CCITT RLE, ThunderScan, NeXT, old-style LZW and old-style JPEG in
TIFF; every PNG chunk; BMP headers). Files are named after what they hold;
the fuzzers' own finds there have hash names and are left alone. Output is
deterministic: rerunning rewrites the same bytes and deletes the named
files of cases no longer made. Each file stays within 4096 bytes,
scripts/fuzz's -max_len.

Every TIFF written is read back through libtiff; lossless ones must give
back the bytes that were written. Needs libtiff6, libjpeg-turbo-progs,
python3-numpy and python3-pil (scripts/install-deps --fixtures).
"""

import ctypes
import io
import os
import pathlib
import struct
import subprocess
import sys
import tempfile
import zlib

import numpy as np
from PIL import Image

ROOT = pathlib.Path(__file__).resolve().parent.parent
OUT = ROOT / "tests" / "data" / "fuzz"
MAX_BYTES = 4096

written = {}  # format -> [(name, size)]


def save(fmt, name, data):
    if len(data) > MAX_BYTES:
        raise SystemExit(f"{fmt}/{name}: {len(data)} bytes, over {MAX_BYTES}")
    folder = OUT / fmt
    folder.mkdir(parents=True, exist_ok=True)
    (folder / name).write_bytes(data)
    written.setdefault(fmt, []).append((name, len(data)))


def picture(h, w, channels=1, bits=8, seed=0):
    """Bright discs (cells) on a dim ramp: edges and flat areas, so codecs
    see both and the files stay small."""
    rng = np.random.default_rng(seed)
    y, x = np.mgrid[0:h, 0:w]
    ramp = 0.1 + 0.25 * x / max(w - 1, 1) + 0.15 * y / max(h - 1, 1)
    img = np.repeat(ramp[:, :, None], channels, axis=2)
    for _ in range(max(2, h * w // 120)):
        cy, cx = rng.uniform(0, h), rng.uniform(0, w)
        r = rng.uniform(1.5, max(2.0, min(h, w) / 4))
        img[(y - cy) ** 2 + (x - cx) ** 2 <= r * r] = rng.uniform(0.55, 1.0, channels)
    top = (1 << bits) - 1
    return np.round(img * top).astype(np.uint16 if bits > 8 else np.uint8)


def pack_row(values, bits):
    """Samples of one row, MSB first, padded to a byte; 8/16/32-bit ones in
    host order, as libtiff takes them."""
    values = np.asarray(values).ravel()
    if bits == 8:
        return values.astype(np.uint8).tobytes()
    if bits == 16:
        return values.astype("=u2").tobytes()
    if bits == 32:
        return values.astype("=u4").tobytes()
    bit = ((values[:, None].astype(np.uint32) >> np.arange(bits - 1, -1, -1)) & 1).astype(np.uint8)
    return np.packbits(bit.ravel()).tobytes()


# ---------------------------------------------------------------- TIFF ---

T_BYTE, T_ASCII, T_SHORT, T_LONG, T_RATIONAL, T_UNDEFINED, T_FLOAT, T_LONG8 = 1, 2, 3, 4, 5, 7, 11, 16

# Tag numbers used below.
WIDTH, LENGTH, BITS, COMPRESSION, PHOTOMETRIC, FILLORDER = 256, 257, 258, 259, 262, 266
STRIPOFFSETS, ORIENTATION, SPP, ROWSPERSTRIP, STRIPBYTECOUNTS = 273, 274, 277, 278, 279
PLANAR, GROUP3OPTIONS, GROUP4OPTIONS, PREDICTOR, COLORMAP = 284, 292, 293, 317, 320
TILEWIDTH, TILELENGTH, EXTRASAMPLES, SAMPLEFORMAT, YCBCRSUBSAMPLING = 322, 323, 338, 339, 530
JPEGIFOFFSET, JPEGIFLENGTH, JPEGPROC = 513, 514, 512
# libtiff's pseudo-tags: codec settings, never written to the file.
JPEGQUALITY, JPEGCOLORMODE, JPEGTABLESMODE, ZIPQUALITY = 65537, 65538, 65539, 65557
PIXARLOGDATAFMT, WEBP_LEVEL, WEBP_LOSSLESS = 65549, 65568, 65569

NONE, CCITTRLE, G3, G4, LZW, OJPEG, JPEG, ADOBE_DEFLATE = 1, 2, 3, 4, 5, 6, 7, 8
NEXT, CCITTRLEW, PACKBITS, THUNDERSCAN, PIXARLOG, DEFLATE = 32766, 32771, 32773, 32809, 32909, 32946
JBIG, SGILOG, LERC, LZMA, ZSTD, WEBP = 34661, 34676, 34887, 34925, 50000, 50001

MINISWHITE, MINISBLACK, RGB, PALETTE, MASK, SEPARATED, YCBCR, CIELAB = 0, 1, 2, 3, 4, 5, 6, 8
LOGL = 32844

# Tags whose values TIFFSetField's varargs take as uint32; the rest used
# here are uint16 (promoted to int) or int.
UINT32_TAGS = {WIDTH, LENGTH, ROWSPERSTRIP, TILEWIDTH, TILELENGTH, GROUP3OPTIONS, GROUP4OPTIONS}


class LibTiff:
    """The few libtiff calls needed to write and read back files, with its
    messages collected instead of printed."""

    HANDLER = ctypes.CFUNCTYPE(None, ctypes.c_char_p, ctypes.c_char_p, ctypes.c_void_p)

    def __init__(self):
        lib = ctypes.CDLL("libtiff.so.6")
        vp, u32, u16, ssz = ctypes.c_void_p, ctypes.c_uint32, ctypes.c_uint16, ctypes.c_ssize_t
        lib.TIFFOpen.restype = vp
        lib.TIFFOpen.argtypes = [ctypes.c_char_p, ctypes.c_char_p]
        lib.TIFFSetField.restype = ctypes.c_int
        for f in ("TIFFWriteEncodedStrip", "TIFFWriteEncodedTile", "TIFFReadEncodedStrip", "TIFFReadEncodedTile"):
            getattr(lib, f).argtypes = [vp, u32, ctypes.c_char_p, ssz]
            getattr(lib, f).restype = ssz
        for f in ("TIFFClose", "TIFFWriteDirectory", "TIFFIsTiled", "TIFFNumberOfDirectories",
                  "TIFFNumberOfStrips", "TIFFNumberOfTiles"):
            getattr(lib, f).argtypes = [vp]
        lib.TIFFStripSize.argtypes = [vp]
        lib.TIFFStripSize.restype = ssz
        lib.TIFFTileSize.argtypes = [vp]
        lib.TIFFTileSize.restype = ssz
        lib.TIFFSetDirectory.argtypes = [vp, u16]
        lib.TIFFComputeTile.argtypes = [vp, u32, u32, u32, u16]
        lib.TIFFComputeTile.restype = u32
        lib.TIFFComputeStrip.argtypes = [vp, u32, u16]
        lib.TIFFComputeStrip.restype = u32
        self.lib = lib
        self.messages = []
        # Kept referenced: libtiff holds the pointers.
        self._error = self.HANDLER(lambda module, fmt, args: self.messages.append(("error", module, fmt)))
        self._warning = self.HANDLER(lambda module, fmt, args: self.messages.append(("warning", module, fmt)))
        lib.TIFFSetErrorHandler(self._error)
        lib.TIFFSetWarningHandler(self._warning)

    def check(self, what, allow_warnings=False):
        bad = [m for m in self.messages if m[0] == "error" or not allow_warnings]
        self.messages.clear()
        if bad:
            raise SystemExit(f"{what}: libtiff said {bad}")

    def set(self, tif, tag, *values):
        args = []
        for v in values:
            if isinstance(v, ctypes.Array):
                args.append(v)
            elif tag in UINT32_TAGS:
                args.append(ctypes.c_uint32(v))
            else:
                args.append(ctypes.c_int(v))
        if self.lib.TIFFSetField(ctypes.c_void_p(tif), ctypes.c_uint32(tag), *args) != 1:
            raise SystemExit(f"TIFFSetField({tag}) failed: {self.messages}")


libtiff = None


class Page:
    """One directory to write with libtiff. samples: (h, w, spp) array."""

    def __init__(self, samples, bits, photometric, compression=NONE, *, planar=1, tile=None, rows=None,
                 extra=(), colormap=None, fields=(), lossless=True, sampleformat=None):
        if samples.ndim == 2:
            samples = samples[:, :, None]
        self.samples, self.bits, self.photometric = samples, bits, photometric
        self.compression, self.planar, self.tile, self.rows = compression, planar, tile, rows
        self.extra, self.colormap, self.fields = extra, colormap, fields
        self.lossless, self.sampleformat = lossless, sampleformat


def page_pieces(p):
    """((plane, x, y), bytes) of every strip or tile, edge tiles padded."""
    h, w, spp = p.samples.shape
    planes = [p.samples[:, :, [i]] for i in range(spp)] if p.planar == 2 else [p.samples]
    pieces = []
    for plane, data in enumerate(planes):
        if p.tile:
            tw, th = p.tile
            for y in range(0, h, th):
                for x in range(0, w, tw):
                    block = np.zeros((th, tw, data.shape[2]), dtype=data.dtype)
                    part = data[y:y + th, x:x + tw]
                    block[:part.shape[0], :part.shape[1]] = part
                    pieces.append(((plane, x, y), b"".join(pack_row(r, p.bits) for r in block)))
        else:
            rows = p.rows or h
            for y in range(0, h, rows):
                pieces.append(((plane, 0, y), b"".join(pack_row(r, p.bits) for r in data[y:y + rows])))
    return pieces


def write_libtiff(name, pages, mode="w", allow_warnings=False):
    global libtiff
    libtiff = libtiff or LibTiff()
    lt, lib = libtiff, libtiff.lib
    path = OUT / "tiff" / name
    path.parent.mkdir(parents=True, exist_ok=True)
    tif = lib.TIFFOpen(str(path).encode(), mode.encode())
    if not tif:
        raise SystemExit(f"{name}: cannot open: {lt.messages}")
    expected = []
    for n, p in enumerate(pages):
        h, w, spp = p.samples.shape
        lt.set(tif, WIDTH, w)
        lt.set(tif, LENGTH, h)
        lt.set(tif, BITS, p.bits)
        lt.set(tif, SPP, spp)
        lt.set(tif, PHOTOMETRIC, p.photometric)
        lt.set(tif, PLANAR, p.planar)
        if p.sampleformat:
            lt.set(tif, SAMPLEFORMAT, p.sampleformat)
        if p.extra:
            lt.set(tif, EXTRASAMPLES, len(p.extra), (ctypes.c_uint16 * len(p.extra))(*p.extra))
        if p.colormap is not None:
            maps = [(ctypes.c_uint16 * len(c))(*[int(v) for v in c]) for c in p.colormap]
            lt.set(tif, COLORMAP, *maps)
        lt.set(tif, COMPRESSION, p.compression)
        for tag, *values in p.fields:
            lt.set(tif, tag, *values)
        if p.tile:
            lt.set(tif, TILEWIDTH, p.tile[0])
            lt.set(tif, TILELENGTH, p.tile[1])
        else:
            lt.set(tif, ROWSPERSTRIP, p.rows or h)
        pieces = []
        for (plane, x, y), data in page_pieces(p):
            buffer = ctypes.create_string_buffer(data, len(data))  # libtiff may swap bytes in place
            if p.tile:
                index = lib.TIFFComputeTile(tif, x, y, 0, plane)
                done = lib.TIFFWriteEncodedTile(tif, index, buffer, len(data))
            else:
                index = lib.TIFFComputeStrip(tif, y, plane)
                done = lib.TIFFWriteEncodedStrip(tif, index, buffer, len(data))
            if done < 0:
                raise SystemExit(f"{name}: cannot write piece {index}: {lt.messages}")
            pieces.append((index, data))
        expected.append((p, pieces))
        if n + 1 < len(pages) and not lib.TIFFWriteDirectory(tif):
            raise SystemExit(f"{name}: cannot write directory {n}: {lt.messages}")
    lib.TIFFClose(tif)
    lt.check(name, allow_warnings)
    read_back(name, path, expected, allow_warnings)
    size = path.stat().st_size
    if size > MAX_BYTES:
        raise SystemExit(f"tiff/{name}: {size} bytes, over {MAX_BYTES}")
    written.setdefault("tiff", []).append((name, size))


def read_back(name, path, expected, allow_warnings=False):
    """Decodes every strip or tile with libtiff: lossless pages must give
    back what was written (expected: [(page or None, [(index, bytes)])])."""
    global libtiff
    libtiff = libtiff or LibTiff()
    lt, lib = libtiff, libtiff.lib
    tif = lib.TIFFOpen(str(path).encode(), b"r")
    if not tif or lib.TIFFNumberOfDirectories(tif) != len(expected):
        raise SystemExit(f"{name}: cannot read back: {lt.messages}")
    for n, (p, pieces) in enumerate(expected):
        lib.TIFFSetDirectory(tif, n)
        tiled = lib.TIFFIsTiled(tif)
        if p is not None and p.photometric == YCBCR and p.compression == JPEG:
            lt.set(tif, JPEGCOLORMODE, 1)
        size = lib.TIFFTileSize(tif) if tiled else lib.TIFFStripSize(tif)
        buffer = ctypes.create_string_buffer(size)
        for index, data in pieces:
            read = (lib.TIFFReadEncodedTile if tiled else lib.TIFFReadEncodedStrip)(tif, index, buffer, size)
            if read < 0:
                raise SystemExit(f"{name}: page {n} piece {index} does not decode: {lt.messages}")
            if data is not None and (p is None or p.lossless) and buffer.raw[:read] != data:
                raise SystemExit(f"{name}: page {n} piece {index} decodes to other bytes")
    lib.TIFFClose(tif)
    lt.check(name + " (read back)", allow_warnings)


def tiff_bytes(pages, order="<", big=False, sort=True):
    """A TIFF file built byte by byte, for what libtiff will not write.
    pages: [(entries, pieces)]; entries [(tag, type, values)] with values a
    list of numbers, bytes, a str (ASCII), or "offsets" / "counts" for the
    pieces' offsets and sizes. Pieces come first, then each directory."""
    header = (b"II" if order == "<" else b"MM") + (struct.pack(order + "HHHQ", 43, 8, 0, 16) if big
                                                    else struct.pack(order + "HI", 42, 8))
    out = bytearray(header)
    link = len(out) - (8 if big else 4)  # where the next IFD's offset goes
    fmt = {T_BYTE: "B", T_ASCII: "B", T_SHORT: "H", T_LONG: "I", T_RATIONAL: "I", T_UNDEFINED: "B",
           T_FLOAT: "f", T_LONG8: "Q", 8: "h", 9: "i", 12: "d", 6: "b", 10: "i"}
    for entries, pieces in pages:
        offsets = []
        for piece in pieces:
            if len(out) % 2:
                out.append(0)
            offsets.append(len(out))
            out += piece
        resolved = []
        for tag, typ, values in entries:
            if isinstance(values, str) and values == "offsets":
                values = offsets
            elif isinstance(values, str) and values == "counts":
                values = [len(p) for p in pieces]
            elif isinstance(values, str):
                values = values.encode() + b"\0"
            resolved.append((tag, typ, values))
        if sort:
            resolved.sort(key=lambda e: e[0])
        inline = 8 if big else 4
        blobs = []
        for tag, typ, values in resolved:
            if isinstance(values, (bytes, bytearray)):
                raw, count = bytes(values), len(values)
            else:
                count = len(values) // 2 if typ in (T_RATIONAL, 10) else len(values)
                raw = struct.pack(order + fmt[typ] * len(values), *values)
            blobs.append((tag, typ, count, raw))
        if len(out) % 2:
            out.append(0)
        data_at = len(out)
        ifd_size = (8 + 20 * len(blobs) + 8) if big else (2 + 12 * len(blobs) + 4)
        extra = bytearray()
        fields = []
        for tag, typ, count, raw in blobs:
            if len(raw) <= inline:
                fields.append((tag, typ, count, raw.ljust(inline, b"\0")))
            else:
                where = data_at + ifd_size + len(extra)
                fields.append((tag, typ, count, struct.pack(order + ("Q" if big else "I"), where)))
                extra += raw
                if len(extra) % 2:
                    extra.append(0)
        struct.pack_into(order + ("Q" if big else "I"), out, link, data_at)
        out += struct.pack(order + ("Q" if big else "H"), len(fields))
        for tag, typ, count, value in fields:
            out += struct.pack(order + ("HHQ" if big else "HHI"), tag, typ, count) + value
        link = len(out)
        out += bytes(8 if big else 4)
        out += extra
    return bytes(out)


def save_tiff_bytes(name, data, expected, allow_warnings=False):
    """Saves hand-made TIFF bytes and reads them back (expected as in
    read_back; None for a piece: only that it decodes)."""
    save("tiff", name, data)
    read_back(name, OUT / "tiff" / name, expected, allow_warnings)


def basic_entries(w, h, bits, spp, photometric, compression, rows=None):
    e = [(WIDTH, T_LONG, [w]), (LENGTH, T_LONG, [h]), (BITS, T_SHORT, [bits] * spp),
         (COMPRESSION, T_SHORT, [compression]), (STRIPOFFSETS, T_LONG, "offsets"),
         (SPP, T_SHORT, [spp]), (ROWSPERSTRIP, T_LONG, [rows or h]), (STRIPBYTECOUNTS, T_LONG, "counts")]
    if photometric is not None:
        e.append((PHOTOMETRIC, T_SHORT, [photometric]))
    return e


# Modified Huffman codes (ITU-T T.4) for runs 0..63 and the make-up code for
# 64: enough for rows under 128 pixels.
WHITE_CODES = """00110101 000111 0111 1000 1011 1100 1110 1111 10011 10100 00111 01000 001000 000011 110100
110101 101010 101011 0100111 0001100 0001000 0010111 0000011 0000100 0101000 0101011 0010011 0100100 0011000
00000010 00000011 00011010 00011011 00010010 00010011 00010100 00010101 00010110 00010111 00101000 00101001
00101010 00101011 00101100 00101101 00000100 00000101 00001010 00001011 01010010 01010011 01010100 01010101
00100100 00100101 01011000 01011001 01011010 01011011 01001010 01001011 00110010 00110011 00110100""".split()
BLACK_CODES = """0000110111 010 11 10 011 0011 0010 00011 000101 000100 0000100 0000101 0000111 00000100 00000111
000011000 0000010111 0000011000 0000001000 00001100111 00001101000 00001101100 00000110111 00000101000
00000010111 00000011000 000011001010 000011001011 000011001100 000011001101 000001101000 000001101001
000001101010 000001101011 000011010010 000011010011 000011010100 000011010101 000011010110 000011010111
000001101100 000001101101 000011011010 000011011011 000001010100 000001010101 000001010110 000001010111
000001100100 000001100101 000001010010 000001010011 000000100100 000000110111 000000111000 000000100111
000000101000 000001011000 000001011001 000000101011 000000101100 000001011010 000001100110
000001100111""".split()
MAKEUP64 = {0: "11011", 1: "0000001111"}


def ccitt_rle(rows, word_align=False):
    """CCITT RLE (or RLE/W): each row's runs in Modified Huffman codes, no
    EOL, the row padded to a byte (or a 16-bit word). rows: 0 white, 1 black."""
    out = bytearray()
    for row in rows:
        assert len(row) < 128
        codes, colour, x = [], 0, 0
        while x < len(row):  # runs alternate from white, which may be empty
            run = 0
            while x + run < len(row) and row[x + run] == colour:
                run += 1
            x += run
            if run >= 64:
                codes.append(MAKEUP64[colour])
            codes.append((WHITE_CODES if colour == 0 else BLACK_CODES)[run % 64])
            colour ^= 1
        text = "".join(codes)
        text += "0" * (-len(text) % (16 if word_align else 8))
        out += int(text, 2).to_bytes(len(text) // 8, "big")
    return bytes(out)


def thunderscan(rows):
    """ThunderScan 4-bit: per row, runs of the last pixel, 2- and 3-bit
    deltas from it, and raw pixels; the last pixel starts at 0 each row."""
    out = bytearray()
    two = {0: 0, 1: 1, -1: 3}
    three = {0: 0, 1: 1, 2: 2, 3: 3, -3: 5, -2: 6, -1: 7}
    for row in rows:
        row = [int(v) for v in row]
        last, x = 0, 0
        while x < len(row):
            run = 0
            while x + run < len(row) and row[x + run] == last and run < 63:
                run += 1
            if run >= 2 and x % 2 == 0 and run % 2 == 0 and x + run < len(row):
                out.append(run)  # even runs at even x; libtiff drops a run that ends the row
                x += run
                continue
            if x + 3 <= len(row):
                d = [row[x] - last, row[x + 1] - row[x], row[x + 2] - row[x + 1]]
                if all(v in two for v in d):
                    out.append(0x40 | two[d[0]] << 4 | two[d[1]] << 2 | two[d[2]])
                    last, x = row[x + 2], x + 3
                    continue
            if x + 2 <= len(row):
                d = [row[x] - last, row[x + 1] - row[x]]
                if all(v in three for v in d):
                    out.append(0x80 | three[d[0]] << 3 | three[d[1]])
                    last, x = row[x + 1], x + 2
                    continue
            out.append(0xC0 | row[x])
            last, x = row[x], x + 1
    return bytes(out)


def next_2bit(rows):
    """NeXT 2-bit: rows as literal rows, literal spans over white, or runs."""
    out = bytearray()
    for y, row in enumerate(rows):
        packed = pack_row(row, 2)
        if y % 3 == 0:
            out += b"\x00" + packed
        elif y % 3 == 1:
            out += b"\x40" + struct.pack(">HH", 1, len(packed) - 1) + packed[1:]
        else:
            x = 0
            while x < len(row):
                run = 1
                while x + run < len(row) and row[x + run] == row[x] and run < 63:
                    run += 1
                out.append(int(row[x]) << 6 | run)
                x += run
    return bytes(out)


def lzw(data, old_style=False):
    """TIFF LZW: codes MSB first, widened a code early (as the TIFF 6.0
    readers expect); old style, for libtiff's compat decoder: LSB first,
    widened on time."""
    acc, nacc, out = 0, 0, bytearray()

    def put(code, nbits):
        nonlocal acc, nacc
        if old_style:
            acc |= code << nacc
            nacc += nbits
            while nacc >= 8:
                out.append(acc & 0xFF)
                acc >>= 8
                nacc -= 8
        else:
            acc = acc << nbits | code
            nacc += nbits
            while nacc >= 8:
                out.append(acc >> (nacc - 8) & 0xFF)
                nacc -= 8
                acc &= (1 << nacc) - 1

    table, free, nbits = {}, 258, 9
    put(256, nbits)
    current = b""
    for byte in data:
        longer = current + bytes([byte])
        if not current or longer in table:
            current = longer
            continue
        put(table[current] if len(current) > 1 else current[0], nbits)
        table[longer] = free
        free += 1
        if free + (0 if old_style else 1) > 1 << nbits:
            nbits += 1
        assert free < 4000, "no clear codes: keep the data small"
        current = bytes([byte])
    if current:
        put(table[current] if len(current) > 1 else current[0], nbits)
        free += 1
        if free + (0 if old_style else 1) > 1 << nbits:
            nbits += 1
    put(257, nbits)
    if nacc:
        out.append((acc << (8 - nacc) if not old_style else acc) & 0xFF)
    return bytes(out)


def packbits(data):
    """PackBits, runs of 3 or more as repeats, the rest literal."""
    out, i = bytearray(), 0
    while i < len(data):
        run = 1
        while i + run < len(data) and run < 128 and data[i + run] == data[i]:
            run += 1
        if run >= 3:
            out += bytes([257 - run, data[i]])
            i += run
            continue
        j = i
        while j < len(data) and j - i < 128 and not (j + 2 < len(data) and data[j] == data[j + 1] == data[j + 2]):
            j += 1
        out += bytes([j - i - 1]) + data[i:j]
        i = j
    return bytes(out)


# ---------------------------------------- JPEG tools (also for TIFF) ---

def pnm(samples):
    h, w = samples.shape[:2]
    grey = samples.ndim == 2 or samples.shape[2] == 1
    return f"P{5 if grey else 6}\n{w} {h}\n255\n".encode() + samples.astype(np.uint8).tobytes()


def run(args, data):
    result = subprocess.run(args, input=data, capture_output=True)
    if result.returncode:
        raise SystemExit(f"{args}: {result.stderr.decode()}")
    return result.stdout


def cjpeg(samples, *options):
    return run(["cjpeg", *options], pnm(samples))


def jpegtran(data, *options):
    return run(["jpegtran", *options], data)


def segments(data):
    """The marker segments before the first SOS: [(marker, bytes)], and
    the rest from SOS on."""
    assert data[:2] == b"\xff\xd8"
    out, pos = [], 2
    while data[pos + 1] != 0xDA:
        length = struct.unpack(">H", data[pos + 2:pos + 4])[0]
        out.append((data[pos + 1], data[pos:pos + 2 + length]))
        pos += 2 + length
    return out, data[pos:]


def with_segments(data, change):
    """data with its header segments replaced by change(list of segments)."""
    parts, rest = segments(data)
    return b"\xff\xd8" + b"".join(s for _, s in change(parts)) + rest


def segment(marker, payload):
    return bytes([0xFF, marker]) + struct.pack(">H", len(payload) + 2) + payload


# --------------------------------------------------------- TIFF cases ---

def colormap(bits, eight_bit=False, seed=3):
    n = 1 << bits
    rng = np.random.default_rng(seed)
    c = rng.integers(0, 256, (3, n))
    c[:, 0], c[:, -1] = 0, 255
    return c if eight_bit else c * 257


def make_tiff(tmp):
    W, H = 40, 30
    grey = {b: picture(H, W, 1, b, seed=b) for b in (1, 2, 3, 4, 5, 6, 7, 8, 10, 12, 14, 16)}
    small = lambda h, w, c, b, s=0: picture(h, w, c, b, seed=s)  # noqa: E731

    # Uncompressed strips, each depth and kind; rows per strip not dividing.
    for b in (1, 2, 4, 8, 12, 16):
        write_libtiff(f"strips7-grey{b}.tif", [Page(grey[b], b, MINISBLACK, rows=7)])
    for b in (3, 5, 6, 7, 10, 14):
        write_libtiff(f"grey{b}.tif", [Page(grey[b], b, MINISBLACK, rows=8)])
    for b in (1, 8, 16):
        write_libtiff(f"miniswhite-grey{b}.tif", [Page(grey[b], b, MINISWHITE, rows=16)])
    write_libtiff("bigendian-grey16.tif", [Page(grey[16], 16, MINISBLACK, rows=5)], "wb")
    write_libtiff("bigendian-grey12.tif", [Page(grey[12], 12, MINISBLACK, rows=5)], "wb")
    write_libtiff("rowsperstrip1-grey8-24x12.tif", [Page(small(12, 24, 1, 8), 8, MINISBLACK, rows=1)])
    write_libtiff("onestrip-grey8-1x1.tif", [Page(small(1, 1, 1, 8), 8, MINISBLACK)])
    write_libtiff("onestrip-grey8-1x37.tif", [Page(small(37, 1, 1, 8), 8, MINISBLACK, rows=10)])
    write_libtiff("onestrip-grey1-61x3.tif", [Page(small(3, 61, 1, 1), 1, MINISBLACK)])
    for b in (1, 2, 4, 8):
        img = picture(H, W, 1, b, seed=10 + b)
        write_libtiff(f"palette{b}.tif", [Page(img, b, PALETTE, rows=10, colormap=colormap(b))])
    write_libtiff("palette8-colormap-8bit-values.tif",
                  [Page(picture(H, W, 1, 8, 9), 8, PALETTE, rows=10, colormap=colormap(8, True))])
    write_libtiff("bigendian-palette4.tif", [Page(picture(H, W, 1, 4, 5), 4, PALETTE, colormap=colormap(4))], "wb")

    rgb8, rgb16 = small(20, 20, 3, 8, 1), small(12, 16, 3, 16, 2)
    write_libtiff("rgb8-20x20.tif", [Page(rgb8, 8, RGB, rows=6)])
    write_libtiff("rgb16-16x12.tif", [Page(rgb16, 16, RGB, rows=5)])
    write_libtiff("bigendian-rgb16-16x12.tif", [Page(rgb16, 16, RGB, rows=5)], "wb")
    write_libtiff("separate-rgb8-20x20.tif", [Page(rgb8, 8, RGB, planar=2, rows=6)])
    write_libtiff("separate-rgb16-16x12.tif", [Page(rgb16, 16, RGB, planar=2, rows=7)])
    write_libtiff("rgb4-24x16.tif", [Page(small(16, 24, 3, 4, 3), 4, RGB, rows=5)])
    write_libtiff("rgb2-separate-24x16.tif", [Page(small(16, 24, 3, 2, 3), 2, RGB, planar=2, rows=5)])

    # Extra samples: unassociated alpha (2), associated (1), unspecified (0).
    rgba = small(16, 16, 4, 8, 4)
    write_libtiff("rgba8-unassociated-16x16.tif", [Page(rgba, 8, RGB, rows=4, extra=(2,))])
    write_libtiff("rgba8-associated-16x16.tif", [Page(rgba, 8, RGB, rows=4, extra=(1,))])
    write_libtiff("rgb8-extra-unspecified-16x16.tif", [Page(rgba, 8, RGB, rows=16, extra=(0,))])
    write_libtiff("rgb8-two-extra-12x12.tif", [Page(small(12, 12, 5, 8, 6), 8, RGB, extra=(2, 0))])
    write_libtiff("separate-rgba8-16x16.tif", [Page(rgba, 8, RGB, planar=2, rows=6, extra=(2,))])
    write_libtiff("grey8-alpha-24x20.tif", [Page(small(20, 24, 2, 8, 7), 8, MINISBLACK, rows=8, extra=(2,))])
    write_libtiff("grey16-alpha-16x12.tif", [Page(small(12, 16, 2, 16, 8), 16, MINISBLACK, extra=(1,))])
    write_libtiff("bigendian-rgba16-12x10.tif", [Page(small(10, 12, 4, 16, 8), 16, RGB, extra=(2,))], "wb")
    write_libtiff("grey1-alpha-32x16.tif", [Page(small(16, 32, 2, 1, 8), 1, MINISBLACK, extra=(2,))])
    write_libtiff("palette8-alpha-20x16.tif",
                  [Page(small(16, 20, 2, 8, 8), 8, PALETTE, extra=(2,), colormap=colormap(8))])

    # Kinds the reader refuses, so the fuzzer learns the way past them.
    write_libtiff("cmyk8-16x16.tif", [Page(small(16, 16, 4, 8, 9), 8, SEPARATED, rows=8)])
    write_libtiff("lab8-16x16.tif", [Page(small(16, 16, 3, 8, 9), 8, CIELAB, rows=8)])
    write_libtiff("ycbcr8-subsampled-no-jpeg-16x16.tif",
                  [Page(small(16, 16, 3, 8, 9), 8, YCBCR, rows=16, fields=[(YCBCRSUBSAMPLING, 1, 1)])])
    write_libtiff("mask1-32x16.tif", [Page(small(16, 32, 1, 1, 9), 1, MASK)])
    f32 = (picture(12, 16, 1, 16, 4).astype(np.float32) / 65535).view(np.uint32)
    write_libtiff("float32-grey-16x12.tif", [Page(f32, 32, MINISBLACK, sampleformat=3)])
    write_libtiff("float32-predictor3-deflate-16x12.tif",
                  [Page(f32, 32, MINISBLACK, ADOBE_DEFLATE, sampleformat=3, fields=[(PREDICTOR, 3)])])
    write_libtiff("int16-grey-16x12.tif", [Page(picture(12, 16, 1, 15, 4), 16, MINISBLACK, sampleformat=2)])
    write_libtiff("uint32-grey-16x12.tif", [Page(picture(12, 16, 1, 16, 4).astype(np.uint32) * 3, 32, MINISBLACK)])
    write_libtiff("sgilog-logl-16x8.tif", [Page(small(8, 16, 1, 16, 4), 16, LOGL, SGILOG, sampleformat=2)],
                  allow_warnings=True)

    # Codecs over strips.
    g8 = grey[8]
    for comp, tag in ((PACKBITS, "packbits"), (LZW, "lzw"), (ADOBE_DEFLATE, "deflate"), (DEFLATE, "old-deflate"),
                      (ZSTD, "zstd"), (LZMA, "lzma")):
        # libtiff warns that it writes the legacy Deflate code.
        write_libtiff(f"strips-grey8-{tag}.tif", [Page(g8, 8, MINISBLACK, comp, rows=8)],
                      allow_warnings=comp == DEFLATE)
    write_libtiff("strips-grey8-deflate-level1.tif", [Page(g8, 8, MINISBLACK, ADOBE_DEFLATE, rows=30,
                                                           fields=[(ZIPQUALITY, 1)])])
    write_libtiff("strips-grey1-packbits.tif", [Page(grey[1], 1, MINISBLACK, PACKBITS, rows=10)])
    write_libtiff("strips-grey4-lzw.tif", [Page(grey[4], 4, MINISBLACK, LZW, rows=10)])
    write_libtiff("strips-palette8-lzw.tif", [Page(picture(H, W, 1, 8, 20), 8, PALETTE, LZW, colormap=colormap(8))])
    write_libtiff("strips-rgb8-packbits.tif", [Page(rgb8, 8, RGB, PACKBITS, rows=10)])
    pred = [(PREDICTOR, 2)]
    write_libtiff("predictor2-rgb8-lzw.tif", [Page(rgb8, 8, RGB, LZW, rows=10, fields=pred)])
    write_libtiff("predictor2-grey8-lzw.tif", [Page(g8, 8, MINISBLACK, LZW, rows=10, fields=pred)])
    write_libtiff("predictor2-grey16-lzw.tif", [Page(grey[16], 16, MINISBLACK, LZW, rows=10, fields=pred)])
    write_libtiff("bigendian-predictor2-grey16-lzw.tif",
                  [Page(grey[16], 16, MINISBLACK, LZW, rows=10, fields=pred)], "wb")
    write_libtiff("bigendian-predictor2-rgb16-deflate.tif", [Page(rgb16, 16, RGB, ADOBE_DEFLATE, fields=pred)], "wb")
    write_libtiff("predictor2-rgba8-deflate.tif", [Page(rgba, 8, RGB, ADOBE_DEFLATE, extra=(2,), fields=pred)])
    write_libtiff("predictor2-separate-rgb8-zstd.tif", [Page(rgb8, 8, RGB, ZSTD, planar=2, rows=7, fields=pred)])
    write_libtiff("predictor2-grey16-lzma.tif", [Page(grey[16], 16, MINISBLACK, LZMA, rows=15, fields=pred)])
    write_libtiff("separate-rgb16-lzw.tif", [Page(rgb16, 16, RGB, LZW, planar=2, rows=4)])
    write_libtiff("pixarlog-grey8.tif", [Page(g8, 8, MINISBLACK, PIXARLOG, rows=15, fields=[(PIXARLOGDATAFMT, 0)],
                                              lossless=False)])
    write_libtiff("pixarlog-rgb8-20x20.tif", [Page(rgb8, 8, RGB, PIXARLOG, fields=[(PIXARLOGDATAFMT, 0)],
                                                   lossless=False)])
    write_libtiff("pixarlog-grey16-16x12.tif", [Page(small(12, 16, 1, 16), 16, MINISBLACK, PIXARLOG,
                                                     fields=[(PIXARLOGDATAFMT, 4)], lossless=False)])
    # No 8-bit LERC: its encoder leaves stray bytes in the blob, so the file
    # would differ from run to run.
    write_libtiff("lerc-grey16-16x12.tif", [Page(small(12, 16, 1, 16), 16, MINISBLACK, LERC)])
    write_libtiff("webp-lossless-rgb8-20x20.tif", [Page(rgb8, 8, RGB, WEBP, fields=[(WEBP_LOSSLESS, 1)])])
    write_libtiff("webp-rgba8-16x16.tif", [Page(rgba, 8, RGB, WEBP, extra=(2,), fields=[(WEBP_LEVEL, 60)],
                                                lossless=False)])
    write_libtiff("jbig-grey1.tif", [Page(grey[1], 1, MINISBLACK, JBIG)])

    # JPEG (new style): YCbCr subsampled, RGB, grey, own tables per strip.
    rgbj = small(32, 40, 3, 8, 11)
    for hs, vs in ((2, 2), (2, 1), (1, 1), (1, 2), (4, 1)):
        write_libtiff(f"jpeg-ycbcr{hs}{vs}-40x32.tif", [Page(rgbj, 8, YCBCR, JPEG, rows=16, lossless=False,
                                                            fields=[(YCBCRSUBSAMPLING, hs, vs),
                                                                    (JPEGCOLORMODE, 1)])])
    write_libtiff("jpeg-ycbcr22-odd-37x21.tif", [Page(small(21, 37, 3, 8, 12), 8, YCBCR, JPEG, rows=16,
                                                      lossless=False, fields=[(YCBCRSUBSAMPLING, 2, 2),
                                                                              (JPEGCOLORMODE, 1)])])
    write_libtiff("jpeg-rgb-40x32.tif", [Page(rgbj, 8, RGB, JPEG, rows=16, lossless=False,
                                              fields=[(JPEGQUALITY, 90)])])
    write_libtiff("jpeg-grey8.tif", [Page(g8, 8, MINISBLACK, JPEG, rows=16, lossless=False)])
    write_libtiff("jpeg-grey8-quality30-own-tables.tif",
                  [Page(g8, 8, MINISBLACK, JPEG, rows=8, lossless=False,
                        fields=[(JPEGQUALITY, 30), (JPEGTABLESMODE, 0)])])
    write_libtiff("jpeg-separate-rgb-32x16.tif", [Page(small(16, 32, 3, 8, 13), 8, RGB, JPEG, planar=2, rows=16,
                                                       lossless=False)])

    # CCITT: fax codes on bilevel pictures, either fill order.
    fax = picture(24, 56, 1, 1, seed=30)
    write_libtiff("g3-1d.tif", [Page(fax, 1, MINISWHITE, G3, rows=24)])
    write_libtiff("g3-1d-fillbits.tif", [Page(fax, 1, MINISWHITE, G3, rows=8, fields=[(GROUP3OPTIONS, 4)])])
    write_libtiff("g3-2d.tif", [Page(fax, 1, MINISWHITE, G3, fields=[(GROUP3OPTIONS, 1)])])
    write_libtiff("g3-2d-fillbits-lsb2msb.tif", [Page(fax, 1, MINISWHITE, G3, fields=[(GROUP3OPTIONS, 5),
                                                                                    (FILLORDER, 2)])])
    write_libtiff("g4.tif", [Page(fax, 1, MINISWHITE, G4)])
    write_libtiff("g4-minisblack-strips.tif", [Page(fax, 1, MINISBLACK, G4, rows=10)])
    write_libtiff("g4-lsb2msb.tif", [Page(fax, 1, MINISWHITE, G4, fields=[(FILLORDER, 2)])])
    write_libtiff("lsb2msb-grey1.tif", [Page(grey[1], 1, MINISBLACK, fields=[(FILLORDER, 2)])])
    rows = [list(r) for r in fax[:, :, 0]]
    fax_rows = [pack_row(r, 1) for r in rows]
    e = basic_entries(56, 24, 1, 1, MINISWHITE, CCITTRLE)
    save_tiff_bytes("ccitt-rle.tif", tiff_bytes([(e, [ccitt_rle(rows)])]), [(None, [(0, b"".join(fax_rows))])])
    # A row per strip: libtiff finds the next row's word by where its own
    # reading ahead stopped, which can skip a word the padding did not add.
    e = basic_entries(56, 24, 1, 1, MINISWHITE, CCITTRLEW, rows=1)
    save_tiff_bytes("ccitt-rlew-row-per-strip.tif", tiff_bytes([(e, [ccitt_rle([r], True) for r in rows])]),
                    [(None, list(enumerate(fax_rows)))])
    data = ccitt_rle(rows[:12]), ccitt_rle(rows[12:])
    e = basic_entries(56, 24, 1, 1, MINISBLACK, CCITTRLE, rows=12)
    save_tiff_bytes("ccitt-rle-2strips-bigendian.tif", tiff_bytes([(e, list(data))], order=">"),
                    [(None, [(0, b"".join(fax_rows[:12])), (1, b"".join(fax_rows[12:]))])])

    # Tiles: dividing and not dividing the picture, every codec, planes.
    for comp, tag in ((NONE, "none"), (PACKBITS, "packbits"), (LZW, "lzw"), (ADOBE_DEFLATE, "deflate"),
                      (ZSTD, "zstd"), (LZMA, "lzma")):
        write_libtiff(f"tiled-16x16-of-40x30-grey8-{tag}.tif", [Page(g8, 8, MINISBLACK, comp, tile=(16, 16))])
    write_libtiff("tiled-16x16-of-32x32-grey8.tif", [Page(picture(32, 32, 1, 8, 2), 8, MINISBLACK, tile=(16, 16))])
    write_libtiff("tiled-32x16-of-40x30-grey8-lzw.tif", [Page(g8, 8, MINISBLACK, LZW, tile=(32, 16))])
    write_libtiff("tiled-32x32-of-20x12-grey8.tif", [Page(small(12, 20, 1, 8), 8, MINISBLACK, tile=(32, 32))])
    write_libtiff("tiled-16x16-of-40x30-grey1-g4.tif", [Page(grey[1], 1, MINISWHITE, G4, tile=(16, 16))])
    write_libtiff("tiled-16x16-of-40x30-grey1.tif", [Page(grey[1], 1, MINISBLACK, tile=(16, 16))])
    write_libtiff("tiled-16x16-of-40x30-grey4-packbits.tif", [Page(grey[4], 4, MINISBLACK, PACKBITS, tile=(16, 16))])
    write_libtiff("tiled-16x16-of-40x30-grey12.tif", [Page(grey[12], 12, MINISBLACK, tile=(16, 16))])
    write_libtiff("tiled-16x16-of-40x30-grey16-predictor2-lzw.tif",
                  [Page(grey[16], 16, MINISBLACK, LZW, tile=(16, 16), fields=pred)])
    write_libtiff("bigendian-tiled-16x16-of-40x30-grey16-deflate.tif",
                  [Page(grey[16], 16, MINISBLACK, ADOBE_DEFLATE, tile=(16, 16))], "wb")
    write_libtiff("tiled-16x16-of-20x20-rgb8.tif", [Page(rgb8, 8, RGB, tile=(16, 16))])
    write_libtiff("tiled-16x16-of-20x20-rgb8-predictor2-deflate.tif",
                  [Page(rgb8, 8, RGB, ADOBE_DEFLATE, tile=(16, 16), fields=pred)])
    write_libtiff("tiled-16x16-of-20x20-separate-rgb8-lzw.tif", [Page(rgb8, 8, RGB, LZW, planar=2, tile=(16, 16))])
    write_libtiff("tiled-16x16-of-20x20-separate-rgb8.tif", [Page(rgb8, 8, RGB, planar=2, tile=(16, 16))])
    write_libtiff("tiled-16x16-of-16x12-separate-rgb16.tif", [Page(rgb16, 16, RGB, planar=2, tile=(16, 16))])
    write_libtiff("tiled-16x16-of-16x16-separate-rgba8-packbits.tif",
                  [Page(rgba, 8, RGB, PACKBITS, planar=2, tile=(16, 16), extra=(2,))])
    write_libtiff("tiled-16x16-of-16x16-rgba8-zstd.tif", [Page(rgba, 8, RGB, ZSTD, tile=(16, 16), extra=(2,))])
    write_libtiff("tiled-16x16-of-40x30-palette8-lzw.tif",
                  [Page(picture(H, W, 1, 8, 21), 8, PALETTE, LZW, tile=(16, 16), colormap=colormap(8))])
    write_libtiff("tiled-16x16-of-40x32-jpeg-ycbcr22.tif",
                  [Page(rgbj, 8, YCBCR, JPEG, tile=(16, 16), lossless=False,
                        fields=[(YCBCRSUBSAMPLING, 2, 2), (JPEGCOLORMODE, 1)])])
    write_libtiff("tiled-16x16-of-37x21-jpeg-ycbcr21.tif",
                  [Page(small(21, 37, 3, 8, 12), 8, YCBCR, JPEG, tile=(16, 16), lossless=False,
                        fields=[(YCBCRSUBSAMPLING, 2, 1), (JPEGCOLORMODE, 1)])])
    write_libtiff("tiled-16x16-of-40x30-jpeg-grey8.tif", [Page(g8, 8, MINISBLACK, JPEG, tile=(16, 16),
                                                                lossless=False)])
    write_libtiff("tiled-16x16-of-20x20-webp-lossless-rgb8.tif",
                  [Page(rgb8, 8, RGB, WEBP, tile=(16, 16), fields=[(WEBP_LOSSLESS, 1)])])

    # Several pages: later ones tiled, of other kinds, or refused.
    write_libtiff("pages3-strips-tiled-palette.tif",
                  [Page(small(16, 24, 1, 8), 8, MINISBLACK, LZW, rows=8),
                   Page(small(20, 20, 3, 8, 1), 8, RGB, LZW, tile=(16, 16)),
                   Page(picture(16, 24, 1, 4, 5), 4, PALETTE, PACKBITS, colormap=colormap(4))])
    write_libtiff("pages2-second-tiled-separate.tif",
                  [Page(small(12, 16, 1, 16), 16, MINISBLACK, ADOBE_DEFLATE),
                   Page(small(20, 20, 3, 8, 2), 8, RGB, ADOBE_DEFLATE, planar=2, tile=(16, 16))])
    write_libtiff("pages2-second-jpeg-tiled.tif",
                  [Page(small(16, 16, 1, 1), 1, MINISWHITE, G4),
                   Page(small(32, 32, 3, 8, 3), 8, YCBCR, JPEG, tile=(16, 16), lossless=False,
                        fields=[(YCBCRSUBSAMPLING, 2, 2), (JPEGCOLORMODE, 1)])])
    write_libtiff("pages2-second-float.tif", [Page(small(8, 8, 1, 8), 8, MINISBLACK),
                                              Page(f32[:8, :8], 32, MINISBLACK, sampleformat=3)])
    write_libtiff("bigendian-pages2-tiled.tif", [Page(small(10, 10, 1, 8), 8, MINISBLACK, PACKBITS),
                                                 Page(small(20, 20, 1, 16), 16, MINISBLACK, LZW, tile=(16, 16))],
                  "wb")

    # BigTIFF, both byte orders.
    write_libtiff("bigtiff-grey8-lzw.tif", [Page(g8, 8, MINISBLACK, LZW, rows=10)], "w8")
    write_libtiff("bigtiff-bigendian-grey16.tif", [Page(small(12, 16, 1, 16), 16, MINISBLACK, rows=5)], "w8b")
    write_libtiff("bigtiff-tiled-16x16-of-40x30-grey8-deflate.tif",
                  [Page(g8, 8, MINISBLACK, ADOBE_DEFLATE, tile=(16, 16))], "w8")
    write_libtiff("bigtiff-bigendian-tiled-separate-rgb8.tif", [Page(rgb8, 8, RGB, planar=2, tile=(16, 16))], "w8b")
    write_libtiff("bigtiff-pages2-palette-jpeg.tif",
                  [Page(picture(16, 16, 1, 8, 4), 8, PALETTE, colormap=colormap(8)),
                   Page(rgbj, 8, YCBCR, JPEG, rows=16, lossless=False,
                        fields=[(YCBCRSUBSAMPLING, 2, 2), (JPEGCOLORMODE, 1)])], "w8")

    # Byte by byte: codecs libtiff only reads, and directories it never writes.
    g4b = picture(16, 30, 1, 4, seed=40)[:, :, 0]
    e = basic_entries(30, 16, 4, 1, MINISBLACK, THUNDERSCAN)
    save_tiff_bytes("thunderscan-grey4.tif", tiff_bytes([(e, [thunderscan(g4b)])]),
                    [(None, [(0, b"".join(pack_row(r, 4) for r in g4b))])])
    g2b = picture(12, 28, 1, 2, seed=41)[:, :, 0]
    g2b[1::3, :4] = 3  # white: what a literal span from the second byte leaves there
    e = basic_entries(28, 12, 2, 1, MINISBLACK, NEXT)
    save_tiff_bytes("next-grey2.tif", tiff_bytes([(e, [next_2bit(g2b)])]),
                    [(None, [(0, b"".join(pack_row(r, 2) for r in g2b))])])
    g8b = picture(20, 24, 1, 8, seed=42)
    raw = b"".join(pack_row(r, 8) for r in g8b)
    e = basic_entries(24, 20, 8, 1, MINISBLACK, LZW)
    save_tiff_bytes("old-style-lzw-grey8.tif", tiff_bytes([(e, [lzw(raw, old_style=True)])]), [(None, [(0, raw)])],
                    True)
    save_tiff_bytes("bigendian-lzw-grey8-by-hand.tif", tiff_bytes([(e, [lzw(raw)])], order=">"),
                    [(None, [(0, raw)])])
    e = basic_entries(24, 20, 8, 1, None, NONE)
    save_tiff_bytes("no-photometric-grey8.tif", tiff_bytes([(e, [raw])]), [(None, [(0, raw)])], True)
    rgbb = picture(10, 12, 3, 8, seed=43)
    rgbraw = b"".join(pack_row(r, 8) for r in rgbb)
    e = basic_entries(12, 10, 8, 3, None, PACKBITS)
    save_tiff_bytes("no-photometric-rgb8.tif", tiff_bytes([(e, [packbits(rgbraw)])]), [(None, [(0, rgbraw)])], True)
    e = [x for x in basic_entries(24, 20, 8, 1, MINISBLACK, NONE) if x[0] != STRIPBYTECOUNTS]
    save_tiff_bytes("no-stripbytecounts-grey8.tif", tiff_bytes([(e, [raw])]), [(None, [(0, raw)])], True)
    e = [x for x in basic_entries(24, 20, 8, 1, MINISBLACK, NONE) if x[0] != ROWSPERSTRIP]
    save_tiff_bytes("no-rowsperstrip-grey8.tif", tiff_bytes([(e, [raw])], order=">"), [(None, [(0, raw)])])
    strips = [raw[i:i + 24 * 5] for i in range(0, len(raw), 24 * 5)]
    e = [(t, T_SHORT if t in (STRIPOFFSETS, STRIPBYTECOUNTS) else ty, v)
         for t, ty, v in basic_entries(24, 20, 8, 1, MINISBLACK, NONE, rows=5)]
    e = [(t, T_SHORT, v) if t in (WIDTH, LENGTH, ROWSPERSTRIP) else (t, ty, v) for t, ty, v in e]
    save_tiff_bytes("short-offsets-grey8.tif", tiff_bytes([(e, strips)]), [(None, list(enumerate(strips)))])
    e = basic_entries(24, 20, 8, 1, MINISBLACK, NONE, rows=5)
    e = [(t, T_LONG8 if t in (STRIPOFFSETS, STRIPBYTECOUNTS) else ty, v) for t, ty, v in e]
    save_tiff_bytes("bigtiff-long8-offsets-bigendian.tif", tiff_bytes([(e, strips)], order=">", big=True),
                    [(None, list(enumerate(strips)))])
    e = basic_entries(24, 20, 8, 1, MINISBLACK, NONE, rows=5)[::-1]
    save_tiff_bytes("unsorted-tags-grey8.tif", tiff_bytes([(e, strips)], sort=False),
                    [(None, list(enumerate(strips)))], True)
    e = [(BITS, T_SHORT, [8]) if t == BITS else (t, ty, v) for t, ty, v in basic_entries(12, 10, 8, 3, RGB, NONE)]
    save_tiff_bytes("one-bitspersample-rgb8.tif", tiff_bytes([(e, [rgbraw])]), [(None, [(0, rgbraw)])], True)
    e = basic_entries(24, 20, 8, 1, MINISBLACK, NONE, rows=5) + [
        (269, T_ASCII, "document"), (270, T_ASCII, "seeds for the fuzzers"), (271, T_ASCII, "Isletrix"),
        (ORIENTATION, T_SHORT, [6]), (282, T_RATIONAL, [300, 1]), (283, T_RATIONAL, [300, 1]),
        (296, T_SHORT, [2]), (305, T_ASCII, "make_fuzz_seeds"), (306, T_ASCII, "2024:01:01 00:00:00"),
        (297, T_SHORT, [0, 1]), (318, T_RATIONAL, [3127, 10000, 3290, 10000]), (65000, T_UNDEFINED, b"private"),
        (33432, T_ASCII, "none")]
    save_tiff_bytes("ascii-rational-private-tags.tif", tiff_bytes([(e, strips)]),
                    [(None, list(enumerate(strips)))], True)
    e = basic_entries(24, 20, 8, 1, MINISBLACK, NONE, rows=5) + [(254, T_LONG, [2]), (297, T_SHORT, [0, 2])]
    thumb = basic_entries(6, 5, 8, 1, MINISBLACK, NONE) + [(254, T_LONG, [1])]
    save_tiff_bytes("pages2-second-reduced-resolution.tif", tiff_bytes([(e, strips), (thumb, [raw[:30]])]),
                    [(None, list(enumerate(strips))), (None, [(0, raw[:30])])])

    # Old-style JPEG: the whole JPEG stream pointed at by JPEGInterchangeFormat.
    for kind, img, photometric in (("grey8", picture(16, 16, 1, 8, 44), MINISBLACK),
                                   ("ycbcr22", picture(16, 16, 3, 8, 45), YCBCR)):
        stream = cjpeg(img, "-quality", "90", "-baseline")
        e = basic_entries(16, 16, 8, img.shape[2], photometric, OJPEG) + [
            (JPEGPROC, T_SHORT, [1]), (JPEGIFOFFSET, T_LONG, "offsets"), (JPEGIFLENGTH, T_LONG, "counts")]
        if photometric == YCBCR:
            e.append((YCBCRSUBSAMPLING, T_SHORT, [2, 2]))
        save_tiff_bytes(f"old-jpeg-{kind}.tif", tiff_bytes([(e, [stream])]), [(None, [(0, None)])], True)


# ----------------------------------------------------------------- PNG ---

PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"
CHANNELS = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}
# Adam7 passes: first column and row, column and row steps.
ADAM7 = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)]


def chunk(kind, data=b""):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def png_row(values, bits):
    values = np.asarray(values).ravel()
    if bits == 16:
        return values.astype(">u2").tobytes()
    return pack_row(values, bits)


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    return a if pa <= pb and pa <= pc else b if pb <= pc else c


def filtered(kind, row, prev, bpp):
    out = bytearray(len(row))
    for i, v in enumerate(row):
        a = row[i - bpp] if i >= bpp else 0
        b = prev[i]
        c = prev[i - bpp] if i >= bpp else 0
        predicted = (0, a, b, (a + b) // 2, paeth(a, b, c))[kind]
        out[i] = (v - predicted) & 0xFF
    return bytes([kind]) + bytes(out)


def png_scanlines(samples, bits, interlace, filters):
    """The filtered scanlines, pass by pass when interlaced; filters is a
    filter type or None for each row's type in turn (0 to 4)."""
    h, w, c = samples.shape
    bpp = max(1, c * bits // 8)
    passes = ADAM7 if interlace else [(0, 0, 1, 1)]
    out, n = bytearray(), 0
    for x0, y0, dx, dy in passes:
        sub = samples[y0::dy, x0::dx]
        if sub.size == 0:
            continue
        prev = bytes(len(png_row(sub[0], bits)))
        for row in sub:
            line = png_row(row, bits)
            out += filtered(n % 5 if filters is None else filters, line, prev, bpp)
            prev, n = line, n + 1
    return bytes(out)


def ihdr(w, h, bits, ctype, interlace=0):
    return struct.pack(">IIBBBBB", w, h, bits, ctype, 0, 0, interlace)


def make_png_bytes(samples, ctype, bits, *, interlace=False, plte=None, early=(), middle=(), late=(),
                   filters=None, level=9, strategy=zlib.Z_DEFAULT_STRATEGY, wbits=15, idat_size=None,
                   header=None, end=True):
    """A PNG file: early chunks before PLTE, middle ones between PLTE and
    IDAT, late ones after IDAT; IDAT split into idat_size pieces."""
    if samples.ndim == 2:
        samples = samples[:, :, None]
    h, w, _ = samples.shape
    packer = zlib.compressobj(level, zlib.DEFLATED, wbits, 9, strategy)
    stream = packer.compress(png_scanlines(samples, bits, interlace, filters)) + packer.flush()
    pieces = [stream[i:i + idat_size] for i in range(0, len(stream), idat_size)] if idat_size else [stream]
    out = PNG_SIGNATURE + chunk(b"IHDR", header or ihdr(w, h, bits, ctype, int(interlace)))
    out += b"".join(chunk(*c) for c in early)
    if plte is not None:
        out += chunk(b"PLTE", bytes(np.asarray(plte, dtype=np.uint8).ravel()))
    out += b"".join(chunk(*c) for c in middle)
    out += b"".join(chunk(b"IDAT", p) for p in pieces)
    out += b"".join(chunk(*c) for c in late)
    return out + (chunk(b"IEND") if end else b"")


def check_png(name, data, samples, ctype, bits):
    """Pillow (its own decoder, not libpng) must read back the samples."""
    im = Image.open(io.BytesIO(data))
    im.load()
    got = np.asarray(im)
    want = samples[:, :, 0] if samples.ndim == 3 and samples.shape[2] == 1 else samples
    if bits == 16 and ctype != 0:
        return  # Pillow narrows these to 8 bits
    if ctype == 0 and bits < 8:
        want = want > 0 if bits == 1 else want * (255 // ((1 << bits) - 1))
    if got.shape != want.shape or (got != want).any():
        raise SystemExit(f"png/{name}: Pillow reads other samples")


def png(name, samples, ctype, bits, check=True, **options):
    data = make_png_bytes(samples, ctype, bits, **options)
    if check:
        check_png(name, data, samples, ctype, bits)
    save("png", name, data)


def palette(n, seed=5):
    rng = np.random.default_rng(seed)
    p = rng.integers(0, 256, (n, 3))
    p[0], p[-1] = 0, 255
    return p


def exif_tiff():
    """A small Exif block: orientation, resolution, a camera name."""
    e = [(ORIENTATION, T_SHORT, [1]), (282, T_RATIONAL, [72, 1]), (283, T_RATIONAL, [72, 1]),
         (296, T_SHORT, [2]), (271, T_ASCII, "Isletrix"), (272, T_ASCII, "fuzz seed")]
    return tiff_bytes([(e, [])], order=">")


def icc_profile():
    """A minimal display profile: header and a white point tag."""
    tags = struct.pack(">I4sII", 1, b"wtpt", 144, 20)
    wtpt = b"XYZ " + bytes(4) + struct.pack(">iii", 63190, 65536, 54061)
    size = 128 + len(tags) + len(wtpt)
    header = struct.pack(">I4sI4s4s4s12s4s4sIII4sQII4s4s", size, b"lcms", 0x02100000, b"mntr", b"RGB ", b"XYZ ",
                         bytes(12), b"acsp", b"APPL", 0, 0, 0, b"none", 0, 0, 0, b"none", bytes(4))
    header += struct.pack(">iii", 63190, 65536, 54061) + bytes(128 - len(header) - 12)
    return header + tags + wtpt


def make_png(tmp):
    sizes = {1: (32, 40), 2: (30, 36), 4: (24, 30), 8: (20, 24), 16: (12, 16)}
    for interlace in (False, True):
        lace = "-interlaced" if interlace else ""
        for bits, (h, w) in sizes.items():
            png(f"grey{bits}{lace}.png", picture(h, w, 1, bits, bits), 0, bits, interlace=interlace)
        for bits in (1, 2, 4, 8):
            h, w = sizes[bits]
            png(f"palette{bits}{lace}.png", picture(h, w, 1, bits, 10 + bits), 3, bits, interlace=interlace,
                plte=palette(1 << bits))
        png(f"rgb8{lace}.png", picture(16, 18, 3, 8, 1), 2, 8, interlace=interlace)
        png(f"rgb16{lace}.png", picture(10, 11, 3, 16, 2), 2, 16, interlace=interlace)
        png(f"grey-alpha8{lace}.png", picture(16, 20, 2, 8, 3), 4, 8, interlace=interlace)
        png(f"grey-alpha16{lace}.png", picture(12, 13, 2, 16, 4), 4, 16, interlace=interlace)
        png(f"rgba8{lace}.png", picture(14, 15, 4, 8, 5), 6, 8, interlace=interlace)
        png(f"rgba16{lace}.png", picture(9, 10, 4, 16, 6), 6, 16, interlace=interlace)

    # Transparency, background, significant bits, histogram: per colour type.
    g8, rgb8 = picture(16, 20, 1, 8, 7), picture(12, 14, 3, 8, 8)
    for bits in (1, 2, 4, 8, 16):
        h, w = sizes[bits]
        top = (1 << bits) - 1
        png(f"grey{bits}-trns-bkgd-sbit.png", picture(h, w, 1, bits, 20 + bits), 0, bits,
            early=[(b"sBIT", bytes([max(1, bits - 1)]))],
            middle=[(b"tRNS", struct.pack(">H", top)), (b"bKGD", struct.pack(">H", top // 2))])
    png("rgb8-trns-bkgd-sbit.png", rgb8, 2, 8, early=[(b"sBIT", bytes([5, 6, 5]))],
        middle=[(b"tRNS", struct.pack(">HHH", 255, 255, 255)), (b"bKGD", struct.pack(">HHH", 10, 20, 30))])
    png("rgb16-trns-sbit12.png", picture(10, 11, 3, 16, 9), 2, 16, early=[(b"sBIT", bytes([12, 12, 12]))],
        middle=[(b"tRNS", struct.pack(">HHH", 0, 0, 0))])
    png("grey16-sbit12.png", (picture(12, 16, 1, 12, 9) << 4).astype(np.uint16), 0, 16, early=[(b"sBIT", b"\x0c")])
    png("grey-alpha8-sbit-bkgd.png", picture(16, 20, 2, 8, 3), 4, 8, early=[(b"sBIT", bytes([7, 4]))],
        middle=[(b"bKGD", struct.pack(">H", 128))])
    png("rgba8-sbit-bkgd.png", picture(14, 15, 4, 8, 5), 6, 8, early=[(b"sBIT", bytes([5, 6, 5, 8]))],
        middle=[(b"bKGD", struct.pack(">HHH", 255, 0, 0))])
    pal = palette(16)
    p4 = picture(24, 30, 1, 4, 30)
    png("palette4-trns-partial-bkgd-hist.png", p4, 3, 4, plte=pal,
        middle=[(b"tRNS", bytes([0, 128, 255])), (b"bKGD", b"\x03"), (b"hIST", bytes(range(32)))])
    png("palette4-trns-full-sbit.png", p4, 3, 4, plte=pal, early=[(b"sBIT", bytes([5, 5, 5]))],
        middle=[(b"tRNS", bytes(range(0, 256, 16)))])
    png("palette8-256-entries-trns.png", picture(20, 24, 1, 8, 31), 3, 8, plte=palette(256),
        middle=[(b"tRNS", bytes(range(255, -1, -1)))])
    png("palette8-short-palette.png", picture(20, 24, 1, 8, 32) % 5, 3, 8, plte=palette(5))
    png("palette2-three-entries.png", picture(30, 36, 1, 2, 33) % 3, 3, 2, plte=palette(3))
    png("rgb8-suggested-palette-splt.png", rgb8, 2, 8, plte=palette(8),
        middle=[(b"sPLT", b"cells\0\x08" + b"".join(bytes([i * 30, 255 - i * 30, i, 255]) + struct.pack(">H", i)
                                                  for i in range(6)))])
    png("rgba16-splt16.png", picture(9, 10, 4, 16, 6), 6, 16,
        middle=[(b"sPLT", b"wide\0\x10" + b"".join(struct.pack(">HHHHH", i * 9000, i, 65535 - i, 65535, i)
                                                 for i in range(4)))])

    # Colour and metadata chunks.
    text = b"Isletrix fuzz seed: cells on a ramp"
    meta = [
        ("gama", [(b"gAMA", struct.pack(">I", 45455))], []),
        ("chrm-gama", [(b"gAMA", struct.pack(">I", 100000)),
                       (b"cHRM", struct.pack(">8I", 31270, 32900, 64000, 33000, 30000, 60000, 15000, 6000))], []),
        ("srgb", [(b"sRGB", b"\x00"), (b"gAMA", struct.pack(">I", 45455))], []),
        ("iccp", [(b"iCCP", b"profile\0\0" + zlib.compress(icc_profile()))], []),
        ("phys-time-offs", [(b"pHYs", struct.pack(">IIB", 3780, 3780, 1)), (b"oFFs", struct.pack(">iiB", 10, -5, 0)),
                            (b"tIME", struct.pack(">HBBBBB", 2024, 1, 2, 3, 4, 5))], []),
        ("pcal-scal-ster", [(b"pCAL", b"depth\0" + struct.pack(">iiBB", 0, 255, 0, 2) + b"m\0" + b"0\0" + b"1.5"),
                            (b"sCAL", b"\x011.5\x002.5e-1"), (b"sTER", b"\x00")], []),
        ("text", [(b"tEXt", b"Title\0" + text)], [(b"tEXt", b"Comment\0" + text * 2)]),
        ("ztxt", [(b"zTXt", b"Description\0\0" + zlib.compress(text * 4))],
         [(b"zTXt", b"Author\0\0" + zlib.compress(b"x"))]),
        ("itxt", [(b"iTXt", b"Title\0\0\0en\0Titel\0" + text)],
         [(b"iTXt", b"Comment\0\x01\0de-CH\0Kommentar\0" + zlib.compress("Zellen \u00fcber Rampe".encode() * 3))]),
        ("exif", [(b"eXIf", exif_tiff())], []),
        ("exif-after-idat", [], [(b"eXIf", exif_tiff())]),
        ("unknown-ancillary", [(b"prVt", b"private data"), (b"vpAg", bytes(9))], [(b"zzZz", b"after")]),
    ]
    for tag, early, late in meta:
        png(f"rgb8-{tag}.png", rgb8, 2, 8, early=early, late=late)
    png("grey8-all-chunks.png", g8, 0, 8,
        early=[c for _, e, _ in meta[:9] for c in e if c[0] not in (b"sRGB", b"iCCP")],
        late=[(b"tEXt", b"Comment\0" + text), (b"tIME", struct.pack(">HBBBBB", 2020, 12, 31, 23, 59, 60))])
    png("palette8-iccp-grey-profile-mismatch.png", picture(20, 24, 1, 8, 34), 3, 8, plte=palette(256),
        early=[(b"iCCP", b"p\0\0" + zlib.compress(icc_profile()))])

    # Animated PNG chunks (libpng without the APNG patch skips them).
    fctl = lambda seq, w, h: struct.pack(">IIIIIHHBB", seq, w, h, 0, 0, 1, 10, 0, 0)  # noqa: E731
    small = picture(8, 8, 3, 8, 40)
    second = zlib.compress(png_scanlines(picture(8, 8, 3, 8, 41), 8, False, 0))
    png("apng-two-frames.png", small, 2, 8, early=[(b"acTL", struct.pack(">II", 2, 0))],
        middle=[(b"fcTL", fctl(0, 8, 8))], late=[(b"fcTL", fctl(1, 8, 8)), (b"fdAT", struct.pack(">I", 2) + second)])
    png("apng-default-image-not-a-frame.png", small, 2, 8, early=[(b"acTL", struct.pack(">II", 1, 3))],
        late=[(b"fcTL", fctl(0, 4, 4)), (b"fdAT", struct.pack(">I", 1) + second)])

    # Small and odd sizes; each filter type alone.
    for h, w in ((1, 1), (1, 17), (13, 1), (3, 5), (7, 7), (9, 33)):
        png(f"rgb8-{w}x{h}-interlaced.png", picture(h, w, 3, 8, h * w), 2, 8, interlace=True)
        png(f"grey1-{w}x{h}.png", picture(h, w, 1, 1, h + w), 0, 1)
    png("rgba16-1x1.png", picture(1, 1, 4, 16, 1), 6, 16)
    png("palette1-1x1-interlaced.png", np.zeros((1, 1), np.uint8), 3, 1, plte=palette(2), interlace=True)
    png("grey4-5x3-interlaced.png", picture(3, 5, 1, 4, 2), 0, 4, interlace=True)
    for f, tag in enumerate(("none", "sub", "up", "average", "paeth")):
        png(f"rgb8-filter-{tag}.png", rgb8, 2, 8, filters=f)
        png(f"grey2-filter-{tag}.png", picture(30, 36, 1, 2, 2), 0, 2, filters=f)
        png(f"rgba16-filter-{tag}.png", picture(9, 10, 4, 16, 6), 6, 16, filters=f)

    # The zlib stream: stored, fixed, Huffman-only, RLE, small windows, split IDAT.
    png("grey8-deflate-stored.png", g8, 0, 8, level=0)
    png("grey8-deflate-fixed.png", g8, 0, 8, strategy=zlib.Z_FIXED)
    png("grey8-deflate-huffman-only.png", g8, 0, 8, strategy=zlib.Z_HUFFMAN_ONLY)
    png("grey8-deflate-rle.png", g8, 0, 8, strategy=zlib.Z_RLE)
    png("grey8-deflate-window-256.png", g8, 0, 8, wbits=8, level=1)
    png("rgb8-idat-1-byte-chunks.png", picture(6, 6, 3, 8, 3), 2, 8, idat_size=1)
    png("rgb8-idat-7-byte-chunks-interlaced.png", rgb8, 2, 8, idat_size=7, interlace=True)
    plain = make_png_bytes(g8, 0, 8)
    at = plain.index(b"IDAT") - 4
    save("png", "grey8-empty-idat-first.png", plain[:at] + chunk(b"IDAT") + plain[at:])

    # Broken in the ways libpng tells apart (refused, or warned and read).
    good = make_png_bytes(g8, 0, 8, early=[(b"tEXt", b"Title\0x")])
    at = good.index(b"tEXt") + 8
    save("png", "grey8-bad-crc-text.png", good[:at] + b"y" + good[at + 1:])
    at = good.index(b"IDAT") + 8
    save("png", "grey8-bad-crc-idat.png", good[:at] + bytes([good[at] ^ 1]) + good[at + 1:])
    save("png", "grey8-no-iend.png", make_png_bytes(g8, 0, 8, end=False))
    save("png", "grey8-data-after-iend.png", good + b"trailing bytes")
    save("png", "grey8-second-zlib-stream.png", make_png_bytes(g8, 0, 8, end=False)
         + chunk(b"IDAT", zlib.compress(b"more")) + chunk(b"IEND"))
    save("png", "grey8-too-little-data.png", make_png_bytes(g8[:8], 0, 8, header=ihdr(20, 16, 8, 0)))
    save("png", "grey8-unknown-critical-chunk.png", make_png_bytes(g8, 0, 8, early=[(b"CRIT", b"x")]))
    save("png", "palette8-missing-plte.png", make_png_bytes(picture(8, 8, 1, 8, 3), 3, 8))
    save("png", "grey8-bad-filter-type.png", PNG_SIGNATURE + chunk(b"IHDR", ihdr(2, 2, 8, 0))
         + chunk(b"IDAT", zlib.compress(b"\x07\x01\x02\x05\x01\x02")) + chunk(b"IEND"))
    # zlib's FDICT flag and a dictionary id: PNG has no dictionary to give.
    save("png", "rgb8-zlib-preset-dictionary.png", PNG_SIGNATURE + chunk(b"IHDR", ihdr(1, 1, 8, 2))
         + chunk(b"IDAT", b"\x78\xbb" + bytes(4) + zlib.compress(b"\0abc")[2:]) + chunk(b"IEND"))
    save("png", "grey16-interlaced-cut-short.png", make_png_bytes(picture(12, 16, 1, 16, 9), 0, 16,
                                                                   interlace=True, idat_size=64)[:300])


# --------------------------------------------------------- JPEG cases ---

def pillow_jpeg(img, **options):
    out = io.BytesIO()
    img.save(out, "JPEG", **options)
    return out.getvalue()


def check_jpeg(name, data, refused=False):
    """djpeg (libjpeg-turbo) must decode it, unless it is meant to fail."""
    result = subprocess.run(["djpeg", "-outfile", os.devnull], input=data, capture_output=True)
    if bool(result.returncode != 0 or result.stderr) != refused:
        raise SystemExit(f"jpeg/{name}: djpeg says {result.returncode} {result.stderr!r}")


def jpeg(name, data, refused=False):
    check_jpeg(name, data, refused)
    save("jpeg", name, data)


def scan_script(path, lines):
    path.write_text("".join(line + ";\n" for line in lines))
    return str(path)


def patch_sof(data, marker=None, precision=None, height=None):
    def change(parts):
        out = []
        for m, seg in parts:
            if 0xC0 <= m <= 0xCF and m not in (0xC4, 0xC8, 0xCC):
                seg = bytearray(seg)
                if marker is not None:
                    seg[1] = marker
                if precision is not None:
                    seg[4] = precision
                if height is not None:
                    seg[5:7] = struct.pack(">H", height)
                seg = bytes(seg)
            out.append((m, seg))
        return out
    return with_segments(data, change)


def make_jpeg(tmp):
    grey, rgb = picture(16, 16, 1, 8, 1), picture(32, 40, 3, 8, 2)
    odd_grey, odd_rgb = picture(9, 17, 1, 8, 3), picture(21, 37, 3, 8, 4)

    # Sequential Huffman: sizes, qualities, sampling factors.
    jpeg("grey-16x16.jpg", cjpeg(grey))
    jpeg("grey-17x9.jpg", cjpeg(odd_grey))
    jpeg("grey-1x1.jpg", cjpeg(picture(1, 1, 1, 8, 5)))
    jpeg("grey-64x48-quality50.jpg", cjpeg(picture(48, 64, 1, 8, 6), "-quality", "50"))
    jpeg("grey-quality100.jpg", cjpeg(grey, "-quality", "100"))
    jpeg("grey-quality5-baseline.jpg", cjpeg(grey, "-quality", "5", "-baseline"))
    jpeg("grey-quality1-16bit-tables.jpg", cjpeg(grey, "-quality", "1"))
    jpeg("rgb-to-grey.jpg", cjpeg(rgb, "-grayscale"))
    for sample, tag in (("2x2", "420"), ("2x1", "422"), ("1x2", "440"), ("1x1", "444"), ("4x1", "411"),
                        ("4x2", "410"), ("3x2", "h3v2"), ("1x1,2x2,1x1", "chroma-finer"),
                        ("2x2,2x1,1x2", "mixed")):
        jpeg(f"ycbcr-{tag}-40x32.jpg", cjpeg(rgb, "-sample", sample))
    jpeg("ycbcr-420-37x21.jpg", cjpeg(odd_rgb))
    jpeg("ycbcr-422-37x21.jpg", cjpeg(odd_rgb, "-sample", "2x1"))
    jpeg("ycbcr-1x1.jpg", cjpeg(picture(1, 1, 3, 8, 7)))
    jpeg("rgb-colourspace.jpg", cjpeg(rgb, "-rgb"))
    jpeg("ycbcr-optimized.jpg", cjpeg(rgb, "-optimize"))
    jpeg("grey-optimized.jpg", cjpeg(grey, "-optimize"))
    jpeg("ycbcr-dct-float-quality90.jpg", cjpeg(rgb, "-dct", "float", "-quality", "90"))
    qtables = tmp / "qtables.txt"
    qtables.write_text(" ".join(str(1 + (i * 7) % 60) for i in range(64)) + "\n"
                       + " ".join(str(2 + (i * 3) % 90) for i in range(64)) + "\n")
    jpeg("ycbcr-own-qtables.jpg", cjpeg(rgb, "-qtables", str(qtables), "-qslots", "0,1,1"))
    jpeg("ycbcr-quality-per-component.jpg", cjpeg(rgb, "-quality", "90,40"))
    jpeg("ycbcr-non-interleaved.jpg", cjpeg(rgb, "-scans", scan_script(tmp / "s1.txt", ["0", "1", "2"])))

    # Restart intervals.
    jpeg("grey-restart-1-row.jpg", cjpeg(grey, "-restart", "1"))
    jpeg("ycbcr-restart-1-block.jpg", cjpeg(rgb, "-restart", "1B"))
    jpeg("ycbcr-restart-3-blocks-37x21.jpg", cjpeg(odd_rgb, "-restart", "3B"))

    # Progressive: the default script, spectral selection only, successive
    # approximation, restarts.
    jpeg("grey-progressive.jpg", cjpeg(grey, "-progressive"))
    jpeg("ycbcr-progressive.jpg", cjpeg(rgb, "-progressive"))
    jpeg("ycbcr-444-progressive.jpg", cjpeg(rgb, "-progressive", "-sample", "1x1"))
    jpeg("ycbcr-progressive-37x21.jpg", cjpeg(odd_rgb, "-progressive"))
    jpeg("ycbcr-progressive-restart-2-blocks.jpg", cjpeg(rgb, "-progressive", "-restart", "2B"))
    jpeg("rgb-colourspace-progressive.jpg", cjpeg(rgb, "-rgb", "-progressive"))
    jpeg("ycbcr-progressive-spectral-only.jpg", cjpeg(rgb, "-scans", scan_script(tmp / "s2.txt", [
        "0,1,2: 0-0, 0, 0", "0: 1-5, 0, 0", "0: 6-63, 0, 0", "1: 1-63, 0, 0", "2: 1-63, 0, 0"])))
    jpeg("ycbcr-progressive-successive.jpg", cjpeg(rgb, "-scans", scan_script(tmp / "s3.txt", [
        "0,1,2: 0-0, 0, 2", "0: 1-63, 0, 3", "1: 1-63, 0, 1", "2: 1-63, 0, 1", "0: 1-63, 3, 2", "0,1,2: 0-0, 2, 1",
        "0,1,2: 0-0, 1, 0", "0: 1-63, 2, 1", "0: 1-63, 1, 0", "1: 1-63, 1, 0", "2: 1-63, 1, 0"])))
    jpeg("grey-progressive-dc-in-two-scans.jpg", cjpeg(grey, "-scans", scan_script(tmp / "s4.txt", [
        "0: 0-0, 0, 1", "0: 0-0, 1, 0", "0: 1-63, 0, 0"])))

    # Arithmetic coding, sequential and progressive.
    jpeg("grey-arithmetic.jpg", cjpeg(grey, "-arithmetic"))
    jpeg("ycbcr-arithmetic.jpg", cjpeg(rgb, "-arithmetic"))
    jpeg("ycbcr-444-arithmetic.jpg", cjpeg(rgb, "-arithmetic", "-sample", "1x1"))
    jpeg("ycbcr-arithmetic-restart-2-blocks.jpg", cjpeg(rgb, "-arithmetic", "-restart", "2B"))
    jpeg("grey-arithmetic-progressive.jpg", cjpeg(grey, "-arithmetic", "-progressive"))
    jpeg("ycbcr-arithmetic-progressive-37x21.jpg", cjpeg(odd_rgb, "-arithmetic", "-progressive"))
    jpeg("rgb-colourspace-arithmetic.jpg", cjpeg(rgb, "-rgb", "-arithmetic"))
    jpeg("ycbcr-arithmetic-non-interleaved.jpg", cjpeg(rgb, "-arithmetic", "-scans", str(tmp / "s1.txt")))
    jpeg("ycbcr-transcoded-to-arithmetic-progressive.jpg",
         jpegtran(cjpeg(rgb), "-arithmetic", "-progressive", "-restart", "1"))

    # Markers: Exif, XMP, ICC (one and two segments), comments, JFIF
    # thumbnails, Adobe, unknown APPn, fill bytes, tables in separate segments.
    base = cjpeg(rgb, "-quality", "60")
    icc = icc_profile()
    icc_path = tmp / "profile.icc"
    icc_path.write_bytes(icc)
    jpeg("ycbcr-icc.jpg", cjpeg(rgb, "-quality", "60", "-icc", str(icc_path)))
    half = len(icc) // 2
    two = [(0xE2, segment(0xE2, b"ICC_PROFILE\0" + bytes([n + 1, 2]) + part))
           for n, part in enumerate((icc[:half], icc[half:]))]
    jpeg("ycbcr-icc-in-two-segments.jpg", with_segments(base, lambda p: p[:1] + two + p[1:]))
    exif = (0xE1, segment(0xE1, b"Exif\0\0" + exif_tiff()))
    jpeg("ycbcr-exif.jpg", with_segments(base, lambda p: [exif] + p[1:]))
    xmp = (0xE1, segment(0xE1, b"http://ns.adobe.com/xap/1.0/\0<x:xmpmeta xmlns:x='adobe:ns:meta/'/>"))
    jpeg("ycbcr-jfif-exif-xmp.jpg", with_segments(base, lambda p: p[:1] + [exif, xmp] + p[1:]))
    com = lambda text: (0xFE, segment(0xFE, text))  # noqa: E731
    jpeg("grey-comments.jpg", with_segments(cjpeg(grey), lambda p: [com(b"cells"), com(b"")] + p + [com(b"x" * 40)]))
    thumb = segment(0xE0, b"JFIF\0\x01\x02\x01\x00\x48\x00\x48\x02\x02" + bytes(range(12)))
    jpeg("ycbcr-jfif-thumbnail.jpg", with_segments(base, lambda p: [(0xE0, thumb)] + p[1:]))
    jfxx = segment(0xE0, b"JFXX\0\x13\x02\x01" + bytes(range(6)))  # a 2 x 1 RGB thumbnail
    jpeg("ycbcr-jfxx.jpg", with_segments(base, lambda p: p[:1] + [(0xE0, jfxx)] + p[1:]))
    adobe = segment(0xEE, b"Adobe\0\x64\0\0\0\0\x01")
    jpeg("ycbcr-adobe-no-jfif.jpg", with_segments(base, lambda p: [(0xEE, adobe)] + p[1:]))
    jpeg("ycbcr-unknown-app-segments.jpg", with_segments(base, lambda p: p[:1] + [
        (m, segment(m, bytes([m]) * (m - 0xE0))) for m in range(0xE3, 0xF0) if m != 0xEE] + p[1:]))
    jpeg("grey-no-jfif.jpg", with_segments(cjpeg(grey), lambda p: p[1:]))

    def split_tables(parts):
        out = []
        for m, seg in parts:
            if m not in (0xC4, 0xDB):
                out.append((m, seg))
                continue
            body, pos = seg[4:], 0
            while pos < len(body):
                if m == 0xDB:
                    size = 1 + 64 * (2 if body[pos] >> 4 else 1)
                else:
                    size = 17 + sum(body[pos + 1:pos + 17])
                out.append((m, segment(m, body[pos:pos + size])))
                pos += size
        return out

    def join_tables(parts):
        dqt = b"".join(seg[4:] for m, seg in parts if m == 0xDB)
        dht = b"".join(seg[4:] for m, seg in parts if m == 0xC4)
        rest = [x for x in parts if x[0] not in (0xDB, 0xC4)]
        return rest[:1] + [(0xDB, segment(0xDB, dqt))] + rest[1:] + [(0xC4, segment(0xC4, dht))]

    jpeg("ycbcr-one-table-per-segment.jpg", with_segments(base, split_tables))
    jpeg("ycbcr-all-tables-in-one-segment.jpg", with_segments(cjpeg(rgb, "-optimize"), join_tables))
    fill = base.replace(b"\xff\xc4", b"\xff\xff\xff\xc4", 1).replace(b"\xff\xda", b"\xff\xff\xda", 1)
    jpeg("ycbcr-fill-bytes-before-markers.jpg", fill)
    jpeg("ycbcr-dri-zero.jpg", with_segments(base, lambda p: p + [(0xDD, segment(0xDD, b"\0\0"))]))
    jpeg("grey-default-huffman-tables.jpg", with_segments(cjpeg(grey), lambda p: [x for x in p if x[0] != 0xC4]))
    jpeg("ycbcr-jpegtran-copy-all-transposed.jpg",
         jpegtran(with_segments(base, lambda p: [exif] + p), "-copy", "all", "-transpose"))
    jpeg("ycbcr-jpegtran-crop.jpg", jpegtran(base, "-crop", "24x16+8+8"))

    # CMYK and YCCK (refused by the reader, decoded by libjpeg).
    cmyk = Image.fromarray(picture(16, 16, 4, 8, 8), "CMYK")
    jpeg("cmyk-adobe.jpg", pillow_jpeg(cmyk, quality=80))
    jpeg("cmyk-adobe-progressive.jpg", pillow_jpeg(cmyk, quality=80, progressive=True))
    ycck = pillow_jpeg(cmyk, quality=80)
    at = ycck.index(b"Adobe") + 11
    jpeg("ycck-adobe.jpg", ycck[:at] + b"\x02" + ycck[at + 1:])

    # Pillow's writer: its own tables and marker order.
    im = Image.fromarray(rgb, "RGB")
    jpeg("pillow-ycbcr-422-optimized-comment.jpg", pillow_jpeg(im, subsampling=1, optimize=True, comment=b"seed"))
    jpeg("pillow-ycbcr-progressive-dpi.jpg", pillow_jpeg(im, progressive=True, dpi=(300, 300), quality=30))
    jpeg("pillow-grey-own-qtable.jpg", pillow_jpeg(Image.fromarray(grey[:, :, 0], "L"),
                                                   qtables=[[1 + i % 17 for i in range(64)]]))

    # What libjpeg-turbo refuses or repairs: other processes and precisions,
    # missing tables, truncated or damaged data.
    small = cjpeg(picture(8, 8, 1, 8, 9))
    jpeg("grey-12-bit-extended.jpg", patch_sof(small, 0xC1, 12), True)
    jpeg("grey-12-bit-progressive.jpg", patch_sof(cjpeg(picture(8, 8, 1, 8, 9), "-progressive"), 0xC2, 12), True)
    for marker, tag in ((0xC3, "lossless"), (0xC5, "hierarchical"), (0xCB, "arithmetic-lossless"),
                        (0xC7, "hierarchical-lossless")):
        jpeg(f"grey-sof{marker - 0xC0}-{tag}.jpg", patch_sof(small, marker), True)
    jpeg("grey-zero-height-dnl.jpg", patch_sof(small, height=0)[:-2] + b"\xff\xdc\x00\x04\x00\x08\xff\xd9", True)
    jpeg("grey-no-quantization-table.jpg", with_segments(small, lambda p: [x for x in p if x[0] != 0xDB]), True)
    jpeg("ycbcr-truncated.jpg", base[:len(base) // 2], True)
    jpeg("ycbcr-no-eoi.jpg", base[:-2], True)
    save("jpeg", "ycbcr-data-after-eoi.jpg", base + b"\x00trailing\xff\xd8")
    restarts = cjpeg(rgb, "-restart", "1B")
    first = restarts.index(b"\xff\xd0")
    second = restarts.index(b"\xff\xd1")
    swapped = bytearray(restarts)
    swapped[first + 1], swapped[second + 1] = 0xD1, 0xD0
    jpeg("ycbcr-restarts-out-of-order.jpg", bytes(swapped), True)
    damaged = bytearray(base)
    sos = base.index(b"\xff\xda")
    for at in range(sos + 40, len(base) - 40, 37):
        damaged[at] = damaged[at] ^ 0x55 if damaged[at] ^ 0x55 != 0xFF else damaged[at]
    jpeg("ycbcr-damaged-entropy-data.jpg", bytes(damaged), True)



# ----------------------------------------------------------------- BMP ---

def bmp_rows(indices_or_pixels, bpp, top_down=False):
    """Pixel rows, bottom-up unless top_down, each padded to 4 bytes;
    24/32-bit pixels in BGR(X) order, 16-bit ones as given values."""
    rows = []
    for row in indices_or_pixels:
        if bpp == 24:
            line = row[:, ::-1].astype(np.uint8).tobytes()
        elif bpp == 32:
            line = np.asarray(row, dtype="<u4").tobytes()
        elif bpp == 16:
            line = np.asarray(row, dtype="<u2").tobytes()
        else:
            line = pack_row(row, bpp)
        rows.append(line + bytes(-len(line) % 4))
    return b"".join(rows if top_down else rows[::-1])


def bmp_file(width, height, bpp, data, *, header=40, compression=0, palette=None, colors_used=0, masks=(),
             gap=0, trailer=b""):
    """A BMP file: file header, info header of the given size (12: OS/2
    1.x core header), masks after a 40-byte one, palette, pixel data."""
    if header == 12:
        info = struct.pack("<IHHHH", 12, width, height, 1, bpp)
        entry = lambda c: bytes([c[2], c[1], c[0]])  # noqa: E731
    else:
        info = struct.pack("<IiiHHIIiiII", header, width, height, 1, bpp, compression, len(data), 2835, 2835,
                           colors_used, 0)
        entry = lambda c: bytes([c[2], c[1], c[0], 0])  # noqa: E731
        if header > 40:
            fields = list(masks) + [0] * 4
            info += struct.pack("<4I", *fields[:4])[:header - 40] if header <= 56 else struct.pack("<4I", *fields[:4])
            if header >= 108:
                info += b"BGRs" + bytes(36) + bytes(12)
            if header == 124:
                info += struct.pack("<IIII", 4, 0, 0, 0)
            info = info.ljust(header, b"\0")
        elif masks:
            info += struct.pack(f"<{len(masks)}I", *masks)
    pal = b"".join(entry(c) for c in palette) if palette is not None else b""
    offset = 14 + len(info) + len(pal) + gap
    body = info + pal + bytes(gap) + data + trailer
    return b"BM" + struct.pack("<IHHI", 14 + len(body), 0, 0, offset) + body


def rle8(rows):
    """RLE8 rows bottom-up: repeats, absolute runs (padded to a word), end of
    line; then end of bitmap."""
    out = bytearray()
    for row in rows[::-1]:
        x = 0
        while x < len(row):
            run = 1
            while x + run < len(row) and row[x + run] == row[x] and run < 255:
                run += 1
            if run >= 2 or len(row) - x < 3:
                out += bytes([run, int(row[x])])
                x += run
                continue
            n = 3
            while x + n < len(row) and n < 255 and row[x + n] != row[x + n - 1]:
                n += 1
            out += bytes([0, n]) + bytes(int(v) for v in row[x:x + n]) + bytes(n % 2)
            x += n
        out += b"\0\0"
    return bytes(out[:-2]) + b"\0\1"


def rle4(rows):
    """RLE4 rows bottom-up: runs of alternating pairs, absolute runs, end of
    line; then end of bitmap."""
    out = bytearray()
    for row in rows[::-1]:
        x = 0
        while x < len(row):
            if len(row) - x >= 4 and x % 8 == 0:
                n = min(len(row) - x, 12)
                packed = pack_row(row[x:x + n], 4)
                out += bytes([0, n]) + packed + bytes(-len(packed) % 2)
                x += n
                continue
            run = 1
            while x + run < len(row) and row[x + run] == row[x] and run < 255:
                run += 1
            out += bytes([run, int(row[x]) << 4 | int(row[x])])
            x += run
        out += b"\0\0"
    return bytes(out[:-2]) + b"\0\1"


def make_bmp(tmp):
    def indices(h, w, bits, seed):
        return picture(h, w, 1, bits, seed)[:, :, 0]

    rgb = picture(12, 13, 3, 8, 1)
    pal = lambda n: [tuple(int(v) for v in c) for c in palette(n, n)]  # noqa: E731
    save("bmp", "pal1-17x9.bmp", bmp_file(17, 9, 1, bmp_rows(indices(9, 17, 1, 1), 1), palette=pal(2)))
    save("bmp", "pal1-one-colour-used.bmp", bmp_file(17, 9, 1, bmp_rows(indices(9, 17, 1, 2), 1), palette=pal(2)[:1],
                                                    colors_used=1))
    save("bmp", "pal4-five-colours-used.bmp", bmp_file(21, 10, 4, bmp_rows(indices(10, 21, 4, 3), 4),
                                                       palette=pal(5), colors_used=5))
    save("bmp", "pal8-top-down.bmp", bmp_file(15, -11, 8, bmp_rows(indices(11, 15, 8, 4), 8, True), palette=pal(256)))
    save("bmp", "pal8-pixel-data-after-gap.bmp", bmp_file(9, 7, 8, bmp_rows(indices(7, 9, 8, 5), 8), palette=pal(16),
                                                          colors_used=16, gap=10))
    save("bmp", "pal8-rle8.bmp", bmp_file(30, 20, 8, rle8(indices(20, 30, 8, 6) // 32), compression=1,
                                          palette=pal(8), colors_used=8))
    # A run, a delta a row up, a run, end of line, an absolute run, a full
    # row, then end of bitmap with two rows left blank.
    delta = b"\4\1\0\2\2\1\3\2\0\0" + b"\0\5\1\2\3\0\1\0" + b"\0\0\x0c\3" + b"\0\1"
    save("bmp", "pal8-rle8-delta-and-early-end.bmp", bmp_file(12, 6, 8, delta, compression=1, palette=pal(4),
                                                              colors_used=4))
    save("bmp", "pal4-rle4.bmp", bmp_file(30, 20, 4, rle4(indices(20, 30, 4, 8)), compression=2, palette=pal(16)))
    save("bmp", "pal4-rle4-odd-width-delta.bmp",
         bmp_file(9, 4, 4, b"\3\x12\0\3\x45\x60\0\0\0\2\2\1\2\x77\0\0\x09\x1e\0\1", compression=2,
                  palette=pal(16)))

    p555 = (rgb[:, :, 0].astype(np.uint32) >> 3 << 10 | rgb[:, :, 1] >> 3 << 5 | rgb[:, :, 2] >> 3)
    p565 = (rgb[:, :, 0].astype(np.uint32) >> 3 << 11 | rgb[:, :, 1] >> 2 << 5 | rgb[:, :, 2] >> 3)
    p444 = (rgb[:, :, 0].astype(np.uint32) >> 4 << 8 | rgb[:, :, 1] >> 4 << 4 | rgb[:, :, 2] >> 4 | 0xF000)
    save("bmp", "rgb555-13x12.bmp", bmp_file(13, 12, 16, bmp_rows(p555, 16)))
    save("bmp", "rgb565-bitfields.bmp", bmp_file(13, 12, 16, bmp_rows(p565, 16), compression=3,
                                                 masks=(0xF800, 0x07E0, 0x001F)))
    save("bmp", "rgb565-v2-header.bmp", bmp_file(13, 12, 16, bmp_rows(p565, 16), header=52, compression=3,
                                                 masks=(0xF800, 0x07E0, 0x001F)))
    save("bmp", "argb4444-v3-header.bmp", bmp_file(13, 12, 16, bmp_rows(p444, 16), header=56, compression=3,
                                                   masks=(0x0F00, 0x00F0, 0x000F, 0xF000)))
    save("bmp", "argb4444-alphabitfields.bmp", bmp_file(13, 12, 16, bmp_rows(p444, 16), compression=6,
                                                        masks=(0x0F00, 0x00F0, 0x000F, 0xF000)))
    save("bmp", "rgb24-3x5.bmp", bmp_file(3, 5, 24, bmp_rows(picture(5, 3, 3, 8, 2), 24)))
    save("bmp", "rgb24-1x1-top-down.bmp", bmp_file(1, -1, 24, bmp_rows(picture(1, 1, 3, 8, 3), 24, True)))
    x32 = rgb[:, :, 0].astype(np.uint32) << 16 | rgb[:, :, 1].astype(np.uint32) << 8 | rgb[:, :, 2]
    save("bmp", "xrgb32.bmp", bmp_file(13, 12, 32, bmp_rows(x32 | 0xAB000000, 32)))
    r10 = rgb.astype(np.uint32) * 4
    p1010 = r10[:, :, 0] << 20 | r10[:, :, 1] << 10 | r10[:, :, 2]
    save("bmp", "rgb101010-v4-header.bmp", bmp_file(13, 12, 32, bmp_rows(p1010, 32), header=108, compression=3,
                                                    masks=(0x3FF00000, 0x000FFC00, 0x000003FF)))
    save("bmp", "bgra32-v5-header-profile.bmp",
         bmp_file(13, 12, 32, bmp_rows(x32 | 0x80000000, 32), header=124, compression=3,
                  masks=(0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000), trailer=icc_profile()))
    save("bmp", "rgba32-alphabitfields.bmp", bmp_file(13, 12, 32, bmp_rows(x32 << 8 | 0x7F, 32), compression=6,
                                                      masks=(0xFF000000, 0x00FF0000, 0x0000FF00, 0x000000FF)))
    for bits in (1, 4, 8):
        save("bmp", f"os2-core-pal{bits}.bmp", bmp_file(11, 7, bits, bmp_rows(indices(7, 11, bits, bits), bits),
                                                       header=12, palette=pal(1 << min(bits, 4))))
    save("bmp", "os2-core-rgb24.bmp", bmp_file(7, 5, 24, bmp_rows(picture(5, 7, 3, 8, 4), 24), header=12))
    save("bmp", "os2-v2-header.bmp", bmp_file(7, 5, 24, bmp_rows(picture(5, 7, 3, 8, 4), 24), header=64))
    save("bmp", "embedded-jpeg.bmp", bmp_file(8, 8, 0, cjpeg(picture(8, 8, 1, 8, 5)), compression=4))
    save("bmp", "embedded-png.bmp", bmp_file(8, 8, 0, make_png_bytes(picture(8, 8, 3, 8, 6), 2, 8), compression=5))
    save("bmp", "cmyk32.bmp", bmp_file(4, 4, 32, bmp_rows(x32[:4, :4], 32), compression=11))
    save("bmp", "cmyk-rle8.bmp", bmp_file(8, 4, 8, rle8(indices(4, 8, 8, 7) // 64), compression=12, palette=pal(4)))


def main():
    makers = {"tiff": make_tiff, "png": make_png, "jpeg": make_jpeg, "bmp": make_bmp}
    chosen = sys.argv[1:] or list(makers)
    for fmt in chosen:
        with tempfile.TemporaryDirectory() as tmp:
            makers[fmt](pathlib.Path(tmp))
        files = written.get(fmt, [])
        # Named files no longer made are left from an older run of this script.
        made = {name for name, _ in files}
        for old in (OUT / fmt).glob("*.*"):
            if old.name not in made:
                print(f"removing {fmt}/{old.name}: no longer made")
                old.unlink()
        print(f"{fmt}: {len(files)} files, {sum(size for _, size in files)} bytes")


if __name__ == "__main__":
    main()
