#!/usr/bin/python3
"""How close isletrix-count's micrograph recipe comes to the true counts of the
pictures in ../shared/data, beside peers run on the same pictures.

For every set (u2os-nuclei, nih3t3-nuclei, simulated-cells, bone-marrow-he)
it prints a markdown table: mean over pictures of |count - truth| / truth,
the same on each half of the set (A: the 1st, 3rd, ... picture by name; B:
the others), the share of pictures counted within 10 %, and, where the set
has hand-made label masks,
the object-level F1 at IoU >= 0.5 (one-to-one matches; F1 = 2TP / (2TP + FP +
FN) per picture, averaged over the pictures). Our objects are read back from
the --save'd PNG: kept cells are the colours other than black and grey, one
object per 4-connected patch of one colour (the black frame costs cells at
the edge a ring of pixels); a run whose picture holds other than the cells
it counted fails its row.

Rows: the one command for every set, --threshold auto --diameter auto --split
(with --stain hematoxylin on brightfield H&E); the recipe with the set's
diameter and --split (automatic seeds, then shape, then intensity), the same
at 1.2 x the diameter, without --split; the plain --threshold auto count with
the set's --min-area and channel (on H&E its red channel, dark cells);
scikit-image's Otsu + label (4-connected) + minimum area;
scikit-image's watershed example (Otsu mask, distance transform, peaks at
least D/2 apart, watershed, minimum area); ImageJ's Default threshold,
Watershed and Analyze Particles, without and with a rolling-ball Subtract
Background of the diameter first (skipped, saying so, when ImageJ is absent).
The peers read the set's channel from its config.json with its cells' side
(dark cells on H&E's red channel are turned over first).

usage: micrograph_accuracy.py [--sets a,b] [--program PATH] [--extra "ARGS"]
       [--no-peers] [-j N] [--per-picture FILE] [--self-check] [--data DIR]
"""

import argparse
import concurrent.futures as futures
import csv
import json
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import threading
import warnings

import numpy as np
from PIL import Image

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SETS = {"u2os-nuclei": 100, "nih3t3-nuclei": 80, "simulated-cells": None,
        "bone-marrow-he": None}  # None: 2 x config radius
CHANNELS = {"luma": None, "red": 0, "green": 1, "blue": 2}


# ---------------------------------------------------------------- scoring

def match_counts(truth, predicted):
    """True positives, false positives and false negatives at IoU >= 0.5, one to one."""
    n_truth, n_pred = int(truth.max()), int(predicted.max())
    if n_truth == 0 or n_pred == 0:
        return 0, n_pred, n_truth
    t = truth.ravel().astype(np.int64)
    p = predicted.ravel().astype(np.int64)
    truth_area = np.bincount(t, minlength=n_truth + 1)
    pred_area = np.bincount(p, minlength=n_pred + 1)
    both = (t > 0) & (p > 0)
    pairs, overlap = np.unique(t[both] * (n_pred + 1) + p[both], return_counts=True)
    ti, pi = pairs // (n_pred + 1), pairs % (n_pred + 1)
    iou = overlap / (truth_area[ti] + pred_area[pi] - overlap)
    # Above 0.5 a match is unique anyway; at exactly 0.5 the best pairs go first.
    order = np.argsort(-iou, kind="stable")
    used_t, used_p, tp = set(), set(), 0
    for k in order:
        if iou[k] < 0.5:
            break
        if ti[k] in used_t or pi[k] in used_p:
            continue
        used_t.add(ti[k])
        used_p.add(pi[k])
        tp += 1
    # Labels that never occur (gaps in the numbering) are no objects.
    n_truth_objects = int(np.count_nonzero(truth_area[1:]))
    n_pred_objects = int(np.count_nonzero(pred_area[1:]))
    return tp, n_pred_objects - tp, n_truth_objects - tp


def labels_from_saved(path):
    """Objects of an isletrix-count --save PNG: 4-connected patches of one colour,
    black (lines, frame) and grey (left out by size) excluded."""
    from skimage.measure import label
    rgb = np.asarray(Image.open(path).convert("RGB")).astype(np.int32)
    colour = (rgb[..., 0] << 16) | (rgb[..., 1] << 8) | rgb[..., 2]
    colour[colour == 0x808080] = 0
    return label(colour, background=0, connectivity=1)


def truth_labels(folder, name):
    path = os.path.join(folder, "labels", name)
    return np.asarray(Image.open(path)) if os.path.exists(path) else None


# ---------------------------------------------------------------- methods

def grey_of(path, channel, cells="bright"):
    """The set's intensity, turned over for dark cells so that cells are bright."""
    rgb = np.asarray(Image.open(path).convert("RGB"))
    if CHANNELS[channel] is None:
        # Rec. 601 luma, as isletrix-count's --channel luma.
        grey = (rgb[..., 0] * 0.299 + rgb[..., 1] * 0.587 + rgb[..., 2] * 0.114).round().astype(np.uint8)
    else:
        grey = rgb[..., CHANNELS[channel]]
    return 255 - grey if cells == "dark" else grey


def skimage_otsu(path, channel, cells, diameter, min_area):
    from skimage.filters import threshold_otsu
    from skimage.measure import label
    from skimage.morphology import remove_small_objects
    grey = grey_of(path, channel, cells)
    warnings.filterwarnings("ignore", message="Only one label", category=UserWarning)
    found = label(grey > threshold_otsu(grey), connectivity=1)
    return label(remove_small_objects(found, min_area, connectivity=1) > 0, connectivity=1)


def skimage_watershed(path, channel, cells, diameter, min_area):
    # remove_small_objects warns when a picture holds a single region.
    warnings.filterwarnings("ignore", message="Only one label", category=UserWarning)
    from scipy import ndimage as ndi
    from skimage.feature import peak_local_max
    from skimage.filters import threshold_otsu
    from skimage.measure import label
    from skimage.morphology import remove_small_objects
    from skimage.segmentation import watershed
    grey = grey_of(path, channel, cells)
    mask = grey > threshold_otsu(grey)
    distance = ndi.distance_transform_edt(mask)
    # Peaks of two touching cells of diameter D lie D apart; D/2 still splits
    # cells that overlap by half, and keeps one peak in a nucleus' long ridge.
    coords = peak_local_max(distance, min_distance=max(1, diameter // 2), labels=label(mask, connectivity=1),
                            exclude_border=False)
    markers = np.zeros(distance.shape, dtype=np.int32)
    markers[tuple(coords.T)] = np.arange(1, len(coords) + 1)
    regions = watershed(-distance, markers, mask=mask)
    return remove_small_objects(regions, min_area)


PEERS = {"scikit-image Otsu + label": skimage_otsu, "scikit-image watershed": skimage_watershed}


def run_peer(name, path, channel, cells, diameter, min_area, labels_folder):
    labels = PEERS[name](path, channel, cells, diameter, min_area)
    return score(len(np.unique(labels)) - (1 if (labels == 0).any() else 0), labels, labels_folder, path)


def score(count, labels, labels_folder, path):
    truth = truth_labels(labels_folder, os.path.basename(path)) if labels_folder else None
    if truth is None or labels is None:
        return count, None
    return count, match_counts(truth, labels)


def run_isletrix(program, options, path, labels_folder, work):
    saved = None
    if labels_folder:
        saved = os.path.join(work, f"{threading.get_ident()}-{os.getpid()}.png")
        options = options + ["--save", saved]
    done = subprocess.run([program, *options, path], capture_output=True, text=True)
    if done.returncode != 0:
        raise RuntimeError((done.stderr.strip() or done.stdout.strip() or "no output").splitlines()[0])
    found = re.search(r"Quantity of cells is (\d+)\s*$", done.stdout)
    if not found:
        raise RuntimeError(f"unexpected output: {done.stdout.strip()[-200:]}")
    count = int(found.group(1))
    labels = labels_from_saved(saved) if saved else None
    if saved:
        os.remove(saved)
        objects = int(labels.max())
        if objects != count:  # the picture read back must hold the cells counted
            raise RuntimeError(f"{os.path.basename(path)}: counted {count}, saved picture holds {objects}")
    return score(count, labels, labels_folder, path)


def run_truth(path, labels_folder):
    labels = truth_labels(labels_folder, os.path.basename(path))
    return score(len(np.unique(labels)) - 1, labels, labels_folder, path)


# ---------------------------------------------------------------- ImageJ

IMAGEJ_MACRO = r"""
// Arguments: list file | output folder | minimum area | rolling-ball radius (0: none) | channel | cells
args = split(getArgument(), "|");
files = split(File.openAsString(args[0]), "\n");
setBatchMode(true);
run("Options...", "iterations=1 count=1 black");
for (i = 0; i < files.length; i++) {
    open(files[i]);
    if (args[4] == "blue" || args[4] == "red" || args[4] == "green") {
        name = getTitle();
        run("Split Channels");
        selectWindow(name + " (" + args[4] + ")");
    } else {
        run("8-bit");
    }
    if (args[5] == "dark")
        run("Invert");
    if (parseFloat(args[3]) > 0)
        run("Subtract Background...", "rolling=" + args[3]);
    setAutoThreshold("Default dark");
    run("Convert to Mask");
    run("Watershed");
    run("Analyze Particles...", "size=" + args[2] + "-Infinity pixel show=[Count Masks] clear");
    getRawStatistics(pixels, mean, low, high);  // the display range would stop at 255
    saveAs("Tiff", args[1] + "/" + i + ".tif");
    print("ISLETRIX-IJ\t" + i + "\t" + high);
    close("*");
}
"""


def imagej_command():
    """The Debian package's wrapper, under a virtual X server if there is one."""
    if not shutil.which("imagej"):
        return None
    command = ["imagej", "-x", "2000", "-b"]
    return (["xvfb-run", "-a"] + command) if shutil.which("xvfb-run") else command


def run_imagej(pictures, channel, cells, min_area, rolling, work):
    """Runs one ImageJ for a whole set; answers {picture: count mask}."""
    folder = tempfile.mkdtemp(dir=work)
    listing = os.path.join(folder, "files.txt")
    with open(listing, "w") as f:
        f.write("\n".join(pictures))
    macro = os.path.join(folder, "count.ijm")
    with open(macro, "w") as f:
        f.write(IMAGEJ_MACRO)
    argument = "|".join([listing, folder, str(min_area), str(rolling), channel, cells])
    env = dict(os.environ, HOME=folder)  # the wrapper keeps its locks and links in ~/.imagej
    done = subprocess.run(imagej_command() + [macro, argument], capture_output=True, text=True, env=env,
                          timeout=1800)
    counts = {}
    for line in done.stdout.splitlines():
        fields = line.split("\t")
        if len(fields) == 3 and fields[0] == "ISLETRIX-IJ":
            counts[pictures[int(fields[1])]] = (int(float(fields[2])), os.path.join(folder, fields[1] + ".tif"))
    if len(counts) != len(pictures):
        tail = (done.stderr.strip() or done.stdout.strip())[-400:]
        raise RuntimeError(f"ImageJ answered for {len(counts)} of {len(pictures)} pictures: {tail}")
    return counts


def score_imagej(count, mask_path, labels_folder, path):
    labels = np.asarray(Image.open(mask_path)).astype(np.int32) if labels_folder else None
    return score(count, labels, labels_folder, path)


# ---------------------------------------------------------------- table

def summary(results, truth):
    errors = {f: abs(c - truth[f]) / truth[f] for f, (c, _) in results.items()}
    mean = float(np.mean(list(errors.values())))
    within = sum(e <= 0.10 for e in errors.values()) / len(errors)
    names = sorted(errors)
    halves = tuple(float(np.mean([errors[f] for f in names[h::2]])) for h in (0, 1))
    matches = [m for _, m in results.values() if m is not None]
    f1 = None
    if matches and len(matches) == len(results):
        # F1 per picture, then averaged: each picture weighs the same, as for the errors.
        f1 = float(np.mean([2 * m[0] / (2 * m[0] + m[1] + m[2]) if (m[0] + m[1] + m[2]) else 1.0
                            for m in matches]))
    return mean, halves, within, f1


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--sets", default=",".join(SETS), help="comma-separated sets (default: all four)")
    parser.add_argument("--program", default=os.path.join(ROOT, "build/release/cli/isletrix-count"))
    parser.add_argument("--extra", default="", help="more isletrix-count options for the recipe rows, e.g. '--smooth 4'")
    parser.add_argument("--no-peers", action="store_true", help="isletrix rows only")
    parser.add_argument("-j", type=int, default=os.cpu_count() or 1, help="runs side by side")
    parser.add_argument("--per-picture", metavar="FILE", help="write every picture's count and score as CSV")
    parser.add_argument("--self-check", action="store_true",
                        help="also score the label masks against themselves (error 0, F1 1)")
    parser.add_argument("--data", default=os.path.join(os.path.dirname(ROOT), "shared", "data"))
    args = parser.parse_args()

    if not os.path.isdir(args.data):
        print(f"micrograph_accuracy: no data in {args.data} (the sets of ../shared/data); nothing to measure.")
        return 0
    if not os.access(args.program, os.X_OK):
        sys.exit(f"micrograph_accuracy: no isletrix-count at {args.program} (build it, or give --program)")
    extra = shlex.split(args.extra)
    sets = [s.strip() for s in args.sets.split(",") if s.strip()]
    for name in sets:
        if name not in SETS:
            sys.exit(f"micrograph_accuracy: unknown set {name} (known: {', '.join(SETS)})")

    imagej = None if args.no_peers else imagej_command()
    if not args.no_peers and imagej is None:
        print("ImageJ is absent (Debian's imagej; scripts/install-deps --bench): its rows are skipped.\n")

    work = tempfile.mkdtemp(prefix="micrograph-accuracy-")
    per_picture = []
    try:
        with futures.ProcessPoolExecutor(max_workers=max(1, args.j)) as pool, \
                futures.ThreadPoolExecutor(max_workers=2) as imagej_pool:
            for name in sets:
                folder = os.path.join(args.data, name)
                if not os.path.isdir(folder):
                    print(f"## {name}\n\nabsent from {args.data}: skipped.\n")
                    continue
                with open(os.path.join(folder, "config.json")) as f:
                    config = json.load(f)
                with open(os.path.join(folder, "truth.csv")) as f:
                    truth = {row["file"]: int(row["count"]) for row in csv.DictReader(f)}
                diameter = SETS[name] or 2 * int(config["radius"])
                channel, cells, min_area = config["channel"], config["cells"], int(config["min_area"])
                # Brightfield H&E is counted on its hematoxylin; the plain row and
                # the peers read the set's channel.
                stained = "stain" in config
                labels_folder = folder if os.path.isdir(os.path.join(folder, "labels")) else None
                pictures = [os.path.join(folder, f) for f in truth]

                plain = ["--threshold", "auto", "--channel", channel, "--cells", cells]
                base = ["--threshold", "auto", "--stain", "hematoxylin"] if stained else plain
                # The one command first; then the split's seeds each way, and at
                # 1.2 x the diameter: a result that hinges on the diameter given
                # is no result.
                d, wider = str(diameter), str(round(1.2 * diameter))
                recipes = [["--diameter", "auto", "--split"], ["--diameter", d, "--split"],
                           ["--diameter", d, "--split", "shape"], ["--diameter", d, "--split", "intensity"],
                           ["--diameter", wider, "--split"], ["--diameter", d]]
                methods = {" ".join(["isletrix", *base[2:], *r, *extra]): base + r + extra for r in recipes}
                if stained:
                    methods[f"isletrix --channel {channel} --cells {cells} --diameter {d} --split (no stain)"] = (
                        plain + ["--diameter", d, "--split"])
                methods[f"isletrix --threshold auto --channel {channel} --cells {cells} --min-area {min_area} (plain)"] = (
                    plain + ["--min-area", str(min_area)])
                jobs = {m: {p: pool.submit(run_isletrix, args.program, o, p, labels_folder, work) for p in pictures}
                        for m, o in methods.items()}
                if args.self_check and labels_folder:
                    jobs["label masks themselves (self-check)"] = {
                        p: pool.submit(run_truth, p, labels_folder) for p in pictures}
                if not args.no_peers:
                    for peer in PEERS:
                        jobs[peer] = {p: pool.submit(run_peer, peer, p, channel, cells, diameter, min_area,
                                                     labels_folder) for p in pictures}
                    if imagej is not None:
                        for title, rolling in (("ImageJ Default + Watershed", 0),
                                               (f"ImageJ rolling ball {diameter} + Default + Watershed", diameter)):
                            jobs[title] = imagej_pool.submit(run_imagej, pictures, channel, cells, min_area, rolling, work)

                print(f"## {name}: {len(pictures)} pictures, {sum(truth.values())} cells, diameter {diameter}, "
                      f"channel {channel}, {cells} cells, min area {min_area}\n")
                f1_column = labels_folder is not None
                print("| method | mean rel. count error | half A | half B | within 10 % |"
                      + (" F1 (IoU ≥ 0.5) |" if f1_column else ""))
                print("|---|---:|---:|---:|---:|" + ("---:|" if f1_column else ""))
                for method, job in jobs.items():
                    try:
                        if isinstance(job, futures.Future):  # ImageJ: one run for the set, then scored here
                            masks = job.result()
                            job = {p: pool.submit(score_imagej, c, m, labels_folder, p) for p, (c, m) in masks.items()}
                        results = {os.path.basename(p): j.result() for p, j in job.items()}
                    except Exception as error:  # noqa: BLE001 - one failing row must not hide the others
                        print(f"| {method} | failed: {str(error).strip()[:150]} | | | |" + (" |" if f1_column else ""))
                        continue
                    mean, halves, within, f1 = summary(results, truth)
                    row = (f"| {method} | {100 * mean:.1f} % | {100 * halves[0]:.1f} % | {100 * halves[1]:.1f} % "
                           f"| {100 * within:.0f} % |")
                    if f1_column:
                        row += f" {f1:.3f} |" if f1 is not None else " |"
                    print(row, flush=True)
                    for file, (count, match) in results.items():
                        per_picture.append({
                            "set": name, "file": file, "method": method, "truth": truth[file], "count": count,
                            "rel_error": f"{abs(count - truth[file]) / truth[file]:.4f}",
                            "tp": match[0] if match else "", "fp": match[1] if match else "",
                            "fn": match[2] if match else "",
                            "f1": f"{2 * match[0] / max(1, 2 * match[0] + match[1] + match[2]):.4f}" if match else "",
                        })
                if not args.no_peers and imagej is None:
                    print("\nImageJ is absent: its rows are skipped.")
                print()
    finally:
        shutil.rmtree(work, ignore_errors=True)

    if args.per_picture:
        with open(args.per_picture, "w", newline="") as f:
            writer = csv.DictWriter(f, fieldnames=["set", "file", "method", "truth", "count", "rel_error",
                                                   "tp", "fp", "fn", "f1"])
            writer.writeheader()
            writer.writerows(per_picture)
        print(f"per picture: {args.per_picture}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
