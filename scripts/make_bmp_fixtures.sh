#!/usr/bin/env bash
# Writes the BMP files in tests/data/bmp/ with ImageMagick 6 (Debian 12), so
# the reader is tested on files that another program made. The files are
# committed; this records how they were made.
set -euo pipefail
cd "$(dirname "$0")/.."
out=tests/data/bmp
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Grid of 12 white cells whose borders use 60 (or 12) colours.
/usr/bin/python3 - "$work" <<'PY'
import sys
sys.path.insert(0, 'scripts')
from make_samples import write_bmp, WHITE
def many_colours(n, path):
    colours = [((37 * i) % 200, (91 * i) % 180, (53 * i + 40) % 220) for i in range(n)]
    def pixel(x, y):
        return colours[(x // 7 + y // 7) % n] if x % 40 < 2 or y % 40 < 2 else WHITE
    write_bmp(path, 161, 121, pixel)
many_colours(60, sys.argv[1] + '/c60.bmp')
many_colours(12, sys.argv[1] + '/c12.bmp')
PY

cp "$work/c60.bmp" $out/rgb24.bmp
convert "$work/c60.bmp" -type Palette -compress None BMP3:$out/pal8.bmp
convert "$work/c60.bmp" -type Palette -compress RLE BMP3:$out/rle8.bmp
convert "$work/c12.bmp" -type Palette -compress None BMP3:$out/pal4.bmp
convert samples/grid.bmp -monochrome BMP3:$out/mono1.bmp
convert "$work/c60.bmp" -define bmp:subtype=RGB565 BMP:$out/rgb565.bmp
convert "$work/c60.bmp" -define bmp:subtype=RGB555 BMP:$out/rgb555.bmp
convert "$work/c60.bmp" -alpha on -define bmp:subtype=ARGB8888 BMP:$out/argb32-v5.bmp
convert "$work/c60.bmp" BMP2:$out/os2-rgb24.bmp
cp "$work/c12.bmp" $out/c12-rgb24.bmp

# Top-down: the same rows in the other order under a negative height.
/usr/bin/python3 - $out/rgb24.bmp $out/rgb24-topdown.bmp <<'PY'
import struct, sys
data = bytearray(open(sys.argv[1], 'rb').read())
offset = struct.unpack_from('<I', data, 10)[0]
width, height = struct.unpack_from('<ii', data, 18)
stride = (width * 3 + 3) // 4 * 4
rows = [data[offset + i * stride: offset + (i + 1) * stride] for i in range(height)]
struct.pack_into('<i', data, 22, -height)
data[offset:] = b''.join(reversed(rows))
open(sys.argv[2], 'wb').write(data)
PY
