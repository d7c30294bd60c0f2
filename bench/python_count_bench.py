#!/usr/bin/python3
"""isletrix from Python against its peers, in one process:

  1. count + table of a 4096 x 4096 mask of blobs, against
     scipy.ndimage.label + skimage.measure.regionprops_table (area, centroid,
     bbox, perimeter) and cv2.connectedComponentsWithStats (4-way);
  2. the calling overhead on a 64 x 64 mask: the call's time less the core's;
  3. 200 files of 1024 x 1024 (read + count + table): a pool of 4 threads,
     against one thread and against two `isletrix-count --csv` processes
     splitting the files.

Usage: PYTHONPATH=build/release/python bench/python_count_bench.py ISLETRIX-COUNT
Prints a table of the medians and the ratios the targets are set on.
"""

import concurrent.futures
import os
import statistics
import subprocess
import sys
import tempfile
import time

import cv2
import numpy
import scipy.ndimage
import skimage.measure
from PIL import Image

import isletrix


def blobs(size, seed):
    """Smoothed random blobs covering about half the picture."""
    noise = numpy.random.default_rng(seed).random((size, size), dtype=numpy.float32)
    smooth = cv2.GaussianBlur(noise, (0, 0), 6)
    return smooth > numpy.median(smooth) + 0.004


def median_time(work, repeat):
    times = []
    for _ in range(repeat):
        start = time.perf_counter()
        work()
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def big_mask(rows):
    mask = blobs(4096, 2026)
    mask8 = mask.view(numpy.uint8)
    ours = median_time(lambda: isletrix.count(mask).table, 7)
    cells = isletrix.count(mask).count

    def peers_scipy():
        labels, _ = scipy.ndimage.label(mask)
        skimage.measure.regionprops_table(labels, properties=("area", "centroid", "bbox", "perimeter"))

    scipy_time = median_time(peers_scipy, 3)
    cv2_time = median_time(lambda: cv2.connectedComponentsWithStats(mask8, connectivity=4), 7)
    rows.append(("4096^2 blobs (%d cells): isletrix.count + table" % cells, ours * 1e3, "ms"))
    rows.append(("  scipy label + skimage regionprops_table", scipy_time * 1e3, "ms"))
    rows.append(("  cv2.connectedComponentsWithStats 4-way", cv2_time * 1e3, "ms"))
    rows.append(("  ratio to scipy + skimage (target <= 0.25)", ours / scipy_time, "x"))
    rows.append(("  ratio to cv2 (target <= 0.6)", ours / cv2_time, "x"))


def overhead(rows):
    mask = blobs(64, 7)
    for _ in range(200):
        isletrix.count(mask)
    calls, cores = [], []
    for _ in range(5):
        start = time.perf_counter()
        core = 0.0
        for _ in range(2000):
            core += isletrix.count(mask)._core._core_seconds
        calls.append((time.perf_counter() - start) / 2000)
        cores.append(core / 2000)
    call, core = statistics.median(calls), statistics.median(cores)
    rows.append(("64^2 mask: isletrix.count call", call * 1e6, "us"))
    rows.append(("  the core's count within it", core * 1e6, "us"))
    rows.append(("  calling overhead (target <= 30 us)", (call - core) * 1e6, "us"))


def read_count_table(path):
    return isletrix.count(isletrix.read(path)).table


def many_files(rows, count_program):
    with tempfile.TemporaryDirectory() as folder:
        paths = []
        pictures = [numpy.where(blobs(1024, seed), 255, 0).astype(numpy.uint8) for seed in range(20)]
        for i in range(200):
            path = os.path.join(folder, "picture%03d.tif" % i)
            Image.fromarray(pictures[i % 20]).save(path)
            paths.append(path)
        for path in paths:  # into the page cache for every run alike
            read_count_table(path)

        def pool():
            with concurrent.futures.ThreadPoolExecutor(4) as threads:
                list(threads.map(read_count_table, paths))

        def one_thread():
            for path in paths:
                read_count_table(path)

        def two_processes():
            halves = [paths[:100], paths[100:]]
            running = [subprocess.Popen([count_program, "--csv", *half], stdout=subprocess.DEVNULL) for half in halves]
            for process in running:
                if process.wait() != 0:
                    raise RuntimeError("isletrix-count --csv failed")

        pool_time = median_time(pool, 5)
        one_time = median_time(one_thread, 3)
        processes_time = median_time(two_processes, 5)
    rows.append(("200 files of 1024^2, read + count + table: pool of 4 threads", pool_time, "s"))
    rows.append(("  one thread", one_time, "s"))
    rows.append(("  two isletrix-count --csv processes", processes_time, "s"))
    rows.append(("  pool / two processes (target <= 1.15)", pool_time / processes_time, "x"))
    rows.append(("  one thread / pool (target >= 1.4)", one_time / pool_time, "x"))


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    rows = []
    big_mask(rows)
    overhead(rows)
    many_files(rows, sys.argv[1])
    print("| measure | value | unit |\n| --- | ---: | --- |")
    for name, value, unit in rows:
        print(f"| {name} | {value:.3f} | {unit} |")


if __name__ == "__main__":
    main()
