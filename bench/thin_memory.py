#!/usr/bin/python3
"""Peak memory and time of isletrix-count on thin pictures and a big square.

Each picture is an all-white RLE8 BMP made on the fly: a tiny file can
declare a huge picture, so the count's own tables, not the file, decide the
peak. Every shape runs in a process of its own under /usr/bin/time -v and is
reported as peak resident memory over the 4-byte-per-pixel picture buffer,
wall-clock and processor (user + system) seconds.

    bench/thin_memory.py [--count build/release/cli/isletrix-count] [SHAPE ...]

A SHAPE is WxH with powers of two written as 2^k, e.g. 1x2^24.
"""
import argparse
import os
import re
import struct
import subprocess
import tempfile

SHAPES = ["1x2^24", "1x2^27", "2^24x1", "2^27x1", "2x2^26", "2^15x2^15"]


def size(text):
    m = re.fullmatch(r"2\^(\d+)", text)
    return 1 << int(m.group(1)) if m else int(text)


def rle_bmp(width, height):
    """An RLE8 picture whose every pixel keeps palette index 0, white."""
    pixels = width * height
    data = b"\x00\x01"  # end of bitmap: the rest stays index 0
    data += b"\x00" * max(0, -(-pixels // 1024) - len(data))
    palette = struct.pack("<4B", 255, 255, 255, 0) + struct.pack("<4B", 0, 0, 0, 0)
    offset = 14 + 40 + len(palette)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 8, 1, len(data), 2835, 2835, 2, 2)
    head = struct.pack("<2sIHHI", b"BM", offset + len(data), 0, 0, offset)
    return head + info + palette + data


def run(count, width, height):
    with tempfile.NamedTemporaryFile(suffix=".bmp") as f:
        f.write(rle_bmp(width, height))
        f.flush()
        done = subprocess.run(["/usr/bin/time", "-v", count, f.name], capture_output=True, text=True)
    out = done.stdout.strip().splitlines()
    rss = int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", done.stderr).group(1)) * 1024
    wall = re.search(r"Elapsed \(wall clock\) time \(h:mm:ss or m:ss\): (\S+)", done.stderr).group(1)
    seconds = sum(float(p) * 60 ** i for i, p in enumerate(reversed(wall.split(":"))))
    cpu = sum(float(re.search(rf"{kind} time \(seconds\): (\S+)", done.stderr).group(1)) for kind in ("User", "System"))
    result = out[-1] if out else done.stderr.strip().splitlines()[0]
    return rss, seconds, cpu, done.returncode, result


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser = argparse.ArgumentParser()
    parser.add_argument("--count", default=os.path.join(root, "build/release/cli/isletrix-count"))
    parser.add_argument("shapes", nargs="*", default=SHAPES)
    args = parser.parse_args()
    print(f"{'shape':>12} {'peak MiB':>10} {'x buffer':>9} {'wall s':>7} {'cpu s':>7}  exit  result")
    for shape in args.shapes:
        w, h = (size(t) for t in shape.split("x"))
        rss, seconds, cpu, code, result = run(args.count, w, h)
        ratio = rss / (4 * w * h)
        print(f"{shape:>12} {rss / 2**20:10.1f} {ratio:9.2f} {seconds:7.2f} {cpu:7.2f}  {code:4}  {result}", flush=True)


if __name__ == "__main__":
    main()
