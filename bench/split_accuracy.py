#!/usr/bin/python3
"""How well isletrix-count --split cuts touching cells apart, and leaves single
cells whole, beside peers run on the same pictures.

Three classes of pictures are made afresh in a temporary folder, with a
fixed seed, each with its true count:
  overlapping  overlapping discs of unequal size (overlapping_discs.py)
  touching     discs joined by necks (touching_discs.py)
  irregular    single cells that are not round and touch nothing: ragged
               discs, 3:1 and 2:1 ellipses, kidneys (irregular_cells.py);
               every count above the truth is a cell cut in two
For every class it prints a markdown table: the pictures, the true number
of cells, the miscounted cells (the sum of |count - truth| over the
pictures) as a share of them, the cells missing, the cells too many, and
the pictures counted exactly.

Rows: isletrix-count without a split, with --split, and with each --ours
setting; then the peers: ImageJ's Binary > Watershed (threshold 128-255,
Convert to Mask, Watershed, Analyze Particles; one headless ImageJ per
class, skipped, saying so, when ImageJ or xvfb-run is absent), scikit-image's
gallery watershed example, a tuned scikit-image recipe (peak_local_max
with the min_distance of MIN_DISTANCES that does best on the class, named
in its row: tuned on the very pictures it is scored on, so a best case),
and OpenCV's distance transform, maxima by a 3 x 3 dilation as markers,
and watershed (as in split_bench.cpp).

usage: split_accuracy.py [--program PATH] [--classes overlapping,touching,irregular]
       [--pictures N] [--seed S] [--ours "ARGS"]... [--no-peers] [-j N]
       [--per-picture FILE]
e.g.   bench/split_accuracy.py --ours "--split --smallest-cell 2" --per-picture /tmp/counts.csv
(a single word after --ours needs the = form: --ours=--split). Defaults: 60
pictures a class, seed 7, -j the number of cores, build/release's program.
--per-picture writes one line a picture: class, file, truth and the count
under every row (the tuned recipe under each min_distance).
"""

import argparse
import concurrent.futures as futures
import csv
import multiprocessing
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile

import numpy as np
from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
IMAGEJ_JAR = "/usr/share/java/ij.jar"
MIN_DISTANCES = (3, 5, 7, 9)

# name: (title, generator, truth column, what is counted)
CLASSES = {
    "overlapping": ("overlapping discs", "overlapping_discs.py", "discs", "discs"),
    "touching": ("touching discs", "touching_discs.py", "discs", "discs"),
    "irregular": ("irregular single cells", "irregular_cells.py", "shapes", "shapes"),
}

GALLERY = "scikit-image gallery watershed"
OPENCV = "OpenCV distance transform + maxima + watershed"
IMAGEJ = "ImageJ Binary > Watershed"


def tuned(d):
    return f"scikit-image min_distance {d}"


# ---------------------------------------------------------------- ours

def our_counts(program, settings, path):
    """Our count of one picture under every setting, or the error's first line."""
    counts = []
    for options in settings:
        try:
            done = subprocess.run([program, *options, path], capture_output=True, text=True)
        except OSError as error:
            counts.append(error)
            continue
        last = done.stdout.strip().splitlines()[-1] if done.stdout.strip() else ""
        found = re.search(r"(\d+)\s*$", last)
        if done.returncode != 0 or not found:
            counts.append(RuntimeError((done.stderr.strip() or last or "no output").splitlines()[0]))
        else:
            counts.append(int(found.group(1)))
    return counts


# ---------------------------------------------------------------- peers

def peer_counts(path):
    """Every Python peer's count of one picture."""
    import cv2
    from scipy import ndimage as ndi
    from skimage.feature import peak_local_max
    from skimage.segmentation import watershed

    cells = np.asarray(Image.open(path).convert("L")) >= 128
    # As our count does, the outermost pixels are background.
    cells[0, :] = cells[-1, :] = cells[:, 0] = cells[:, -1] = False
    distance = ndi.distance_transform_edt(cells)
    regions, _ = ndi.label(cells)
    counts = {}

    def watershed_count(coords):
        peaks = np.zeros(distance.shape, dtype=bool)
        peaks[tuple(coords.T)] = True
        markers, _ = ndi.label(peaks)
        labels = watershed(-distance, markers, mask=cells)
        return len(np.unique(labels[labels > 0]))

    # The gallery's example: peaks of a 3 x 3 footprint inside each region.
    counts[GALLERY] = watershed_count(peak_local_max(distance, footprint=np.ones((3, 3)), labels=regions))
    for d in MIN_DISTANCES:
        counts[tuned(d)] = watershed_count(peak_local_max(distance, min_distance=d, labels=regions,
                                                          exclude_border=False))

    mask = cells.astype(np.uint8) * 255
    cv_distance = cv2.distanceTransform(mask, cv2.DIST_L2, cv2.DIST_MASK_PRECISE)
    dilated = cv2.dilate(cv_distance, np.ones((3, 3), np.uint8))
    peaks = ((cv_distance >= dilated) & cells).astype(np.uint8)
    _, markers = cv2.connectedComponents(peaks, connectivity=8, ltype=cv2.CV_32S)
    cv2.watershed(cv2.cvtColor(mask, cv2.COLOR_GRAY2BGR), markers)
    counts[OPENCV] = len(np.unique(markers[(markers > 0) & cells]))
    return counts


IMAGEJ_MACRO = r"""
// Argument: the folder of BMP pictures.
folder = getArgument();
files = getFileList(folder);
setBatchMode(true);
run("Options...", "iterations=1 count=1 black");
for (i = 0; i < files.length; i++) {
    if (!endsWith(files[i], ".bmp"))
        continue;
    open(folder + "/" + files[i]);
    run("8-bit");
    setThreshold(128, 255);
    run("Convert to Mask");
    run("Watershed");
    run("Analyze Particles...", "size=0-Infinity pixel show=Nothing clear");
    print("ISLETRIX-IJ\t" + files[i] + "\t" + nResults);
    close("*");
}
"""


def imagej_missing():
    """Why ImageJ cannot run here, or None."""
    absent = [what for what, there in (("java", shutil.which("java")), ("xvfb-run", shutil.which("xvfb-run")),
                                       (IMAGEJ_JAR, os.path.exists(IMAGEJ_JAR))) if not there]
    return ", ".join(absent) + " absent (Debian's imagej and xvfb; scripts/install-deps --bench)" if absent else None


def imagej_counts(folder, work):
    """One headless ImageJ for a whole folder; answers {file: count}."""
    macro = os.path.join(work, "watershed.ijm")
    with open(macro, "w") as f:
        f.write(IMAGEJ_MACRO)
    env = dict(os.environ, HOME=work)  # ImageJ keeps its preferences in ~/.imagej
    done = subprocess.run(["xvfb-run", "-a", "java", "-jar", IMAGEJ_JAR, "-batch", macro, folder],
                          capture_output=True, text=True, env=env, timeout=900)
    counts = {}
    for line in done.stdout.splitlines():
        fields = line.split("\t")
        if len(fields) == 3 and fields[0] == "ISLETRIX-IJ":
            counts[fields[1]] = int(float(fields[2]))
    return counts, (done.stderr.strip() or done.stdout.strip())[-300:]


# ---------------------------------------------------------------- table

def tally(counts, truth):
    """pictures, miscounted, too few, too many, exact."""
    diffs = [counts[f] - n for f, n in truth.items()]
    return (len(diffs), sum(abs(d) for d in diffs), -sum(d for d in diffs if d < 0),
            sum(d for d in diffs if d > 0), diffs.count(0))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--program", default=os.path.join(ROOT, "build/release/cli/isletrix-count"),
                        help="the isletrix-count to measure (default: the release build's)")
    parser.add_argument("--classes", default=",".join(CLASSES), help="comma-separated (default: all three)")
    parser.add_argument("--pictures", type=int, default=60, help="pictures per class (default 60)")
    parser.add_argument("--seed", type=int, default=7, help="the generators' seed (default 7)")
    parser.add_argument("--ours", action="append", default=[], metavar="ARGS",
                        help="one more isletrix-count row, e.g. '--split --smallest-cell 2' (repeatable; "
                             "one word as --ours=--split)")
    parser.add_argument("--no-peers", action="store_true", help="isletrix-count rows only")
    parser.add_argument("-j", type=int, default=os.cpu_count() or 1, help="runs side by side")
    parser.add_argument("--per-picture", metavar="FILE", help="write every picture's count under every row as CSV")
    args = parser.parse_args()

    if not os.access(args.program, os.X_OK):
        sys.exit(f"split_accuracy: no isletrix-count at {args.program} (build it, or give --program)")
    classes = [c.strip() for c in args.classes.split(",") if c.strip()]
    for name in classes:
        if name not in CLASSES:
            sys.exit(f"split_accuracy: unknown class {name} (known: {', '.join(CLASSES)})")
    settings = {"isletrix-count (no split)": [], "isletrix-count --split": ["--split"]}
    for extra in args.ours:
        settings["isletrix-count " + extra.strip()] = shlex.split(extra)
    imagej_absent = None if args.no_peers else imagej_missing()
    if imagej_absent:
        print(f"ImageJ cannot run: {imagej_absent}. Its rows are skipped.\n")

    work = tempfile.mkdtemp(prefix="split-accuracy-")
    per_picture = []
    try:
        # Our own copy: a rebuild during the run must not change ours halfway.
        program = os.path.join(work, "isletrix-count")
        shutil.copy2(args.program, program)
        # The generators side by side; each picture's truth in its truth.csv.
        folders = {name: os.path.join(work, name) for name in classes}
        makers = [subprocess.Popen([sys.executable, os.path.join(HERE, CLASSES[name][1]), folders[name],
                                    str(args.pictures), str(args.seed)]) for name in classes]
        if any(m.wait() != 0 for m in makers):
            sys.exit("split_accuracy: a generator failed")
        truths = {}
        for name in classes:
            with open(os.path.join(folders[name], "truth.csv")) as f:
                truths[name] = {row["file"]: int(row[CLASSES[name][2]]) for row in csv.DictReader(f)}

        # Workers forked beside the thread that waits for ImageJ would inherit
        # its pipes (and any lock held at that moment): start them clean.
        with futures.ProcessPoolExecutor(max_workers=max(1, args.j),
                                         mp_context=multiprocessing.get_context("forkserver")) as pool, \
                futures.ThreadPoolExecutor(max_workers=1) as imagej_pool:
            # ImageJ first: its Java runs beside the pool, one class after another.
            imagej_jobs = {}
            if not args.no_peers and not imagej_absent:
                for name in classes:
                    home = os.path.join(work, "imagej-" + name)
                    os.makedirs(home)
                    imagej_jobs[name] = imagej_pool.submit(imagej_counts, folders[name], home)
            jobs = {name: {f: (pool.submit(our_counts, program, list(settings.values()),
                                           os.path.join(folders[name], f)),
                               None if args.no_peers else pool.submit(peer_counts, os.path.join(folders[name], f)))
                           for f in truths[name]}
                    for name in classes}

            for name in classes:
                title, _, _, noun = CLASSES[name]
                truth = truths[name]
                print(f"## {title}: {len(truth)} pictures, {sum(truth.values())} {noun} (seed {args.seed})\n")
                print(f"| method | pictures | {noun} | miscounted {noun} | too few | too many | exact pictures |")
                print("|---|---:|---:|---:|---:|---:|---:|")
                rows = {}  # method: {file: count} or the reason it failed
                best_row = None
                ours = {f: ours_job.result() for f, (ours_job, _) in jobs[name].items()}
                for k, method in enumerate(settings):
                    failed = [(f, c[k]) for f, c in ours.items() if isinstance(c[k], Exception)]
                    rows[method] = f"{failed[0][0]}: {failed[0][1]}" if failed else {f: c[k] for f, c in ours.items()}
                if not args.no_peers:
                    if name in imagej_jobs:
                        counts, tail = imagej_jobs[name].result()
                        rows[IMAGEJ] = counts if set(counts) == set(truth) else \
                            f"answered for {len(set(counts) & set(truth))} of {len(truth)} pictures: {tail}"
                    peers = {f: peers_job.result() for f, (_, peers_job) in jobs[name].items()}
                    rows[GALLERY] = {f: c[GALLERY] for f, c in peers.items()}
                    # The min_distance that miscounts least on this class (the smaller on a tie).
                    every = {d: {f: c[tuned(d)] for f, c in peers.items()} for d in MIN_DISTANCES}
                    best = min(MIN_DISTANCES, key=lambda d: (tally(every[d], truth)[1], d))
                    best_row = f"scikit-image tuned: min_distance {best} (best of {', '.join(map(str, MIN_DISTANCES))})"
                    rows[best_row] = every[best]
                    rows[OPENCV] = {f: c[OPENCV] for f, c in peers.items()}
                    for d in MIN_DISTANCES:  # every one in the CSV, the best alone in the table
                        rows[tuned(d)] = every[d]

                total = sum(truth.values())
                for method, counts in rows.items():
                    if method.startswith("scikit-image min_distance"):
                        continue
                    if isinstance(counts, str):
                        print(f"| {method} | failed: {counts.strip()[:150]} | | | | | |")
                        continue
                    pictures, miscounted, few, many, exact = tally(counts, truth)
                    print(f"| {method} | {pictures} | {total} | {100 * miscounted / total:.1f} % | {few} | {many} "
                          f"| {exact} |")
                if name == "irregular":
                    print(f"\nEach of the too many is a cell cut apart: every picture holds single {noun} only.")
                if not args.no_peers and imagej_absent:
                    print("\nImageJ cannot run here: its row is skipped.")
                print(flush=True)

                for f, n in truth.items():
                    row = {"class": name, "file": f, "truth": n}
                    row.update({m: c[f] for m, c in rows.items() if m != best_row and not isinstance(c, str)})
                    per_picture.append(row)
    finally:
        shutil.rmtree(work, ignore_errors=True)

    if args.per_picture:
        fields = ["class", "file", "truth"]
        for row in per_picture:
            fields += [k for k in row if k not in fields]
        with open(args.per_picture, "w", newline="") as f:
            writer = csv.DictWriter(f, fieldnames=fields)
            writer.writeheader()
            writer.writerows(per_picture)
        print(f"per picture: {args.per_picture}\n")

    default_program = os.path.join(ROOT, "build/release/cli/isletrix-count")
    program = "" if os.path.abspath(args.program) == default_program else f" --program {shlex.quote(args.program)}"
    print("Micrographs (touching nuclei and simulated cells with their true counts), beside the same peers:")
    script = os.path.join(HERE, "micrograph_accuracy.py")
    if os.path.abspath(os.getcwd()) == ROOT:
        script = os.path.relpath(script)
    print(f"  {script} "
          f"--sets simulated-cells,u2os-nuclei,nih3t3-nuclei{program}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
