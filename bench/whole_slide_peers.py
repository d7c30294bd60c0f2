#!/usr/bin/python3
"""Times the plain count of a whole slide (the white regions, 4-connected) by
its peers, each in a child process of its own so that its CPU time and peak
memory are its own:

  scipy   scipy.ndimage.label on the white mask
  opencv  cv2.connectedComponentsWithStats, connectivity 4
  dask    dask.array chunks labelled with scipy, joined across chunk faces as
          dask-image's label joins them (Debian has no dask-image)

and any command given with --command, e.g. Isletrix's tiled count:

    whole_slide_peers.py SLIDE.tif [--peers scipy,opencv,dask] [--chunk 4096]
        [--command 'build/release/cli/isletrix-count {picture} --tile 4096']
        [--memory-gb 16] [--timeout 1800]

The peers read the TIFF whole into memory with tifffile (its time shown apart);
white is the largest sample. Reported per run: the count (checked against
SLIDE.tif.count when make_whole_slide.py --binary left one), wall and CPU time
(user + sys, from wait4) and peak RSS, and each per gigapixel. A peer past the
memory limit (an address-space limit) or the time limit is reported as such.
"""
import argparse
import json
import os
import re
import resource
import shlex
import signal
import subprocess
import sys
import tempfile
import threading
import time


# --- In the child: one peer, its result as a JSON line. ---

def read_mask(picture):
    import numpy as np
    import tifffile
    start = time.monotonic()
    pixels = tifffile.imread(picture)
    read = time.monotonic() - start
    if pixels.ndim == 3:  # RGB: white in every channel
        mask = (pixels == np.iinfo(pixels.dtype).max).all(axis=2)
    else:
        mask = pixels == np.iinfo(pixels.dtype).max
    del pixels
    return mask, read


def scipy_count(mask, _chunk):
    import scipy.ndimage
    _, count = scipy.ndimage.label(mask)  # the default structure: 4-connected
    return count


def opencv_count(mask, _chunk):
    import cv2
    import numpy as np
    count, _, _, _ = cv2.connectedComponentsWithStats(mask.view(np.uint8), connectivity=4, ltype=cv2.CV_32S)
    return count - 1  # less the background


def dask_count(mask, chunk):
    """dask-image's label: each chunk labelled alone, its labels offset past
    the chunks before it, the labels facing each other across chunk
    boundaries joined as graph edges, the graph's components the final labels,
    and every chunk relabelled through that table."""
    import dask
    import dask.array as da
    import numpy as np
    import scipy.ndimage
    import scipy.sparse
    import scipy.sparse.csgraph

    blocks = da.from_array(mask, chunks=(chunk, chunk))
    labelled = blocks.map_blocks(lambda b: scipy.ndimage.label(b)[0].astype(np.int32), dtype=np.int32)
    labelled = labelled.persist()
    # Labels in a chunk run 1..n: its largest is its count.
    counts = labelled.map_blocks(lambda b: np.full((1, 1), b.max(), np.int64), chunks=(1, 1), dtype=np.int64)
    counts = counts.compute()
    offsets = np.concatenate([[0], np.cumsum(counts.ravel())[:-1]]).reshape(counts.shape)
    total = int(counts.sum())

    def shift(b, block_info=None):
        j, i = block_info[0]["chunk-location"]
        return np.where(b > 0, b + np.int32(offsets[j, i]), 0)

    labelled = labelled.map_blocks(shift, dtype=np.int32).persist()
    # The faces: the last row (column) of a chunk against the next one's first.
    faces = []
    for axis, bounds in ((0, labelled.chunks[0]), (1, labelled.chunks[1])):
        edge = 0
        for size in bounds[:-1]:
            edge += size
            before = da.take(labelled, [edge - 1], axis=axis)
            after = da.take(labelled, [edge], axis=axis)
            faces.append((before, after))
    pairs = dask.compute(*[(a.ravel(), b.ravel()) for a, b in faces])
    left = np.concatenate([a for a, _ in pairs] + [np.zeros(0, np.int32)])
    right = np.concatenate([b for _, b in pairs] + [np.zeros(0, np.int32)])
    joined = (left > 0) & (right > 0)
    left, right = left[joined], right[joined]
    graph = scipy.sparse.coo_matrix((np.ones(len(left), np.int8), (left, right)), shape=(total + 1, total + 1))
    components, table = scipy.sparse.csgraph.connected_components(graph, directed=False)
    # Components are numbered from node 0, the ground, alone in the first:
    # the table gives the final labels, 1 up.
    table = table.astype(np.int32)
    assert table[0] == 0
    final = labelled.map_blocks(lambda b: table[b], dtype=np.int32).compute()
    del final
    return components - 1


PEERS = {"scipy": scipy_count, "opencv": opencv_count, "dask": dask_count}


def run_peer(name, picture, chunk, workers):
    import dask
    dask.config.set(scheduler="threads", num_workers=workers)
    mask, read = read_mask(picture)
    start = time.monotonic()
    count = PEERS[name](mask, chunk)
    print(json.dumps({"count": int(count), "read": read, "label": time.monotonic() - start}), flush=True)


# --- In the parent: children timed and measured. ---

class Run:
    def __init__(self, name):
        self.name = name
        self.count = None
        self.status = "ok"
        self.wall = self.cpu = self.rss = 0.0
        self.read = self.label = None


def measure(name, argv, memory_bytes, timeout):
    run = Run(name)

    def limit():
        if memory_bytes:
            resource.setrlimit(resource.RLIMIT_AS, (memory_bytes, memory_bytes))

    with tempfile.TemporaryFile("w+") as out, tempfile.TemporaryFile("w+") as err:
        start = time.monotonic()
        child = subprocess.Popen(argv, stdout=out, stderr=err, preexec_fn=limit)
        timer = threading.Timer(timeout, lambda: child.send_signal(signal.SIGKILL))
        timer.start()
        _, status, usage = os.wait4(child.pid, 0)
        timer.cancel()
        child.returncode = 0  # reaped here, not by Popen
        run.wall = time.monotonic() - start
        run.cpu = usage.ru_utime + usage.ru_stime
        run.rss = usage.ru_maxrss * 1024.0
        out.seek(0)
        err.seek(0)
        said, complaint = out.read(), err.read()
    if os.WIFSIGNALED(status):
        killed = os.WTERMSIG(status)
        over_time = killed == signal.SIGKILL and run.wall >= timeout
        run.status = "over the time limit" if over_time else "killed by signal %d (out of memory?)" % killed
        return run
    if re.search(r"MemoryError|bad_alloc|Insufficient memory|Unable to allocate|Cannot allocate|failed to map segment", complaint):
        run.status = "out of memory"
        return run
    if os.WEXITSTATUS(status) != 0:
        run.status = "failed: " + (complaint.strip().splitlines() or ["exit %d" % os.WEXITSTATUS(status)])[-1]
        return run
    lines = said.strip().splitlines()
    if lines and lines[-1].startswith("{"):
        result = json.loads(lines[-1])
        run.count, run.read, run.label = result["count"], result["read"], result["label"]
    else:
        numbers = re.findall(r"\d+", said)
        run.count = int(numbers[-1]) if numbers else None
    return run


def picture_pixels(picture):
    import tifffile
    with tifffile.TiffFile(picture) as tif:
        shape = tif.pages[0].shape
    return shape[0] * shape[1]


def main():
    if len(sys.argv) > 1 and sys.argv[1] == "--run":
        _, _, name, picture, chunk, workers = sys.argv
        run_peer(name, picture, int(chunk), int(workers))
        return
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("picture")
    parser.add_argument("--peers", default="scipy,opencv,dask")
    parser.add_argument("--chunk", type=int, default=4096, help="the dask peer's chunk side")
    parser.add_argument("--workers", type=int, default=2, help="the dask peer's threads")
    parser.add_argument("--command", action="append", default=[],
                        help="a count to time as the peers: {picture} stands for the picture; "
                             "'NAME=command' names it")
    parser.add_argument("--memory-gb", type=float, default=16, help="address-space limit per run (0: none)")
    parser.add_argument("--timeout", type=float, default=1800, help="seconds per run")
    parser.add_argument("--json", help="also write the figures here")
    args = parser.parse_args()

    gigapixels = picture_pixels(args.picture) / 1e9
    expected = None
    if os.path.exists(args.picture + ".count"):
        with open(args.picture + ".count") as f:
            expected = int(f.read())
    memory = int(args.memory_gb * 2**30) if args.memory_gb else 0
    runs = []
    todo = [(p, [sys.executable, os.path.abspath(__file__), "--run", p, args.picture, str(args.chunk),
                 str(args.workers)]) for p in args.peers.split(",") if p]
    for template in args.command:
        # "NAME=command ..." names the run; else it is named by its program.
        name, _, command = template.partition("=") if re.match(r"^[\w -]+=", template) else ("", "", template)
        argv = [word.replace("{picture}", args.picture) for word in shlex.split(command)]
        todo.append((name or os.path.basename(argv[0]), argv))
    print("%s: %.3f gigapixels%s" % (args.picture, gigapixels, "" if expected is None else ", %d cells" % expected))
    print("%-16s %9s %8s %8s %8s %8s %9s %9s %9s  %s" % ("run", "count", "read s", "label s", "wall s", "CPU s",
                                                      "peak MB", "wall s/GP", "MB/GP", ""))
    for name, argv in todo:
        run = measure(name, argv, memory, args.timeout)
        runs.append(run)
        if run.status != "ok":
            print("%-16s %s after %.1f s (peak %.0f MB)" % (name, run.status, run.wall, run.rss / 2**20))
            continue
        check = "" if expected is None else ("right" if run.count == expected else "WRONG (%d)" % expected)
        fmt = lambda v: "-" if v is None else "%.2f" % v
        print("%-16s %9s %8s %8s %8.2f %8.2f %9.0f %9.2f %9.0f  %s" % (
            name, run.count, fmt(run.read), fmt(run.label), run.wall, run.cpu, run.rss / 2**20,
            run.wall / gigapixels, run.rss / 2**20 / gigapixels, check), flush=True)
    if args.json:
        with open(args.json, "w") as f:
            json.dump({"picture": args.picture, "gigapixels": gigapixels, "expected": expected,
                       "runs": [vars(r) for r in runs]}, f, indent=1)


if __name__ == "__main__":
    main()
