#!/usr/bin/python3
"""Peak memory and time of reading picture files: valid 16384 x 16384
pictures, and the test files of a few hundred bytes whose headers declare
such pictures (codecs without a data floor). Each file is read in its own
process by isletrix-read-bench.

    /usr/bin/python3 bench/read_memory.py [READ_BENCH] [--keep FOLDER]

READ_BENCH: the isletrix-read-bench program (default: the bench build's).

Needs tifffile and tiffcp.
"""
import argparse
import pathlib
import subprocess
import tempfile

import numpy as np
import tifffile

ROOT = pathlib.Path(__file__).resolve().parent.parent


def make_files(folder):
    files = []
    side = 16384
    # Valid pictures, read at full size.
    y = np.arange(side, dtype=np.uint32)[:, None]
    x = np.arange(side, dtype=np.uint32)[None, :]
    grey = ((x * 7 + y * 3) % 65536).astype(np.uint16)
    valid = folder / "valid-16384-grey16.tif"
    tifffile.imwrite(valid, grey, rowsperstrip=64)
    files.append(valid)
    del grey
    zstd = folder / "valid-16384-grey16-zstd.tif"
    subprocess.run(["tiffcp", "-c", "zstd", str(valid), str(zstd)], check=True)
    files.append(zstd)
    # A few hundred bytes claiming gigabytes (scripts/make_conformance_fixtures.py).
    data = ROOT / "tests" / "data"
    files += sorted((data / "tiff" / "claims").glob("*.tif"))
    files.append(data / "jpeg" / "arithmetic" / "claims-16384.jpg")
    return files


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("bench", nargs="?", default=str(ROOT / "build" / "bench" / "bench" / "isletrix-read-bench"))
    parser.add_argument("--keep", help="make the files in this folder and keep them")
    args = parser.parse_args()
    bench = pathlib.Path(args.bench)
    with tempfile.TemporaryDirectory() as tmp:
        folder = pathlib.Path(args.keep or tmp)
        folder.mkdir(parents=True, exist_ok=True)
        files = make_files(folder)
        for path in files:
            size = path.stat().st_size
            line = subprocess.run([str(bench), str(path)], capture_output=True, text=True).stdout.strip()
            _, time, peak, outcome = line.split("\t")
            print(f"{path.name:36} {size:>11} B  {time:>10}  {peak:>15}  {outcome.replace(str(folder) + '/', '')}")


if __name__ == "__main__":
    main()
