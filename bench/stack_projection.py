#!/usr/bin/python3
"""Time and peak memory of counting the maximum projection of a z-stack: a
50-plane 2048 x 2048 16-bit ImageJ hyperstack, nuclei in focus on different
planes.

  isletrix-count --threshold auto --z max STACK.tif
  tifffile.imread + numpy max over z + isletrix.count(threshold="auto")

Each run is its own process under /usr/bin/time; the median of the runs is
printed with both counts, which must agree.

Usage: PYTHONPATH=build/release/python bench/stack_projection.py ISLETRIX-COUNT [--runs N] [--keep FOLDER]
"""
import argparse
import pathlib
import statistics
import subprocess
import sys
import tempfile

import numpy as np
import tifffile

PLANES, SIDE = 50, 2048

PEER = """
import sys, numpy, tifffile, isletrix
stack = tifffile.imread(sys.argv[1])
projection = stack.max(axis=0)
del stack
print(isletrix.count(projection, threshold="auto").count)
"""


def make_stack(path):
    """Nuclei of radius 7 on a noisy background, each brightest on its own
    plane and fading with distance in z, so the projection holds them all."""
    rng = np.random.default_rng(7)
    count = 1500
    centres = rng.uniform(12, SIDE - 12, size=(count, 2))
    focus = rng.integers(0, PLANES, size=count)
    yy, xx = np.mgrid[-8:9, -8:9]
    disc = (yy * yy + xx * xx) <= 49

    def planes():
        for z in range(PLANES):
            plane = rng.normal(400, 40, size=(SIDE, SIDE)).clip(0, 65535).astype(np.uint16)
            for (cy, cx), f in zip(centres.astype(int), focus):
                level = int(6000 * np.exp(-abs(z - f) / 2.0))
                if level > 200:
                    patch = plane[cy - 8:cy + 9, cx - 8:cx + 9]
                    patch[disc] = np.maximum(patch[disc], 400 + level)
            yield plane

    # Written a plane at a time: the benchmark's own stack never in memory.
    tifffile.imwrite(path, planes(), shape=(PLANES, SIDE, SIDE), dtype=np.uint16, imagej=True,
                     metadata={"axes": "ZYX"})

def measured(command):
    done = subprocess.run(["/usr/bin/time", "-f", "%e %M"] + command, capture_output=True, text=True, check=True)
    seconds, kib = done.stderr.strip().splitlines()[-1].split()
    count = done.stdout.strip().splitlines()[-1].split()[-1]
    return float(seconds), int(kib) / 1024, int(count)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("count_program")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--keep", help="make the stack in this folder and keep it")
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as tmp:
        folder = pathlib.Path(args.keep or tmp)
        folder.mkdir(parents=True, exist_ok=True)
        stack = folder / "stack-50x2048x2048.tif"
        if not stack.exists():
            make_stack(stack)
        print(f"{stack.name}: {stack.stat().st_size / 2**20:.0f} MiB, {PLANES} planes of {SIDE} x {SIDE}, 16-bit")
        ways = {
            "isletrix-count --z max": [args.count_program, "--threshold", "auto", "--z", "max", str(stack)],
            "tifffile + numpy max + isletrix.count": [sys.executable, "-c", PEER, str(stack)],
        }
        for name, command in ways.items():
            runs = [measured(command) for _ in range(args.runs)]
            seconds = statistics.median(r[0] for r in runs)
            peak = statistics.median(r[1] for r in runs)
            counts = sorted({r[2] for r in runs})
            print(f"{name:40} {seconds:6.2f} s  peak {peak:7.0f} MiB  cells {counts}")


if __name__ == "__main__":
    main()
