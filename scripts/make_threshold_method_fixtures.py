#!/usr/bin/python3
"""Writes tests/data/threshold_methods/: histograms, and the level each
automatic threshold method gives on them according to scikit-image and to
ImageJ, for tests/analysis/threshold_methods_test.cpp. The files are
committed; this records how they were made. Run with Debian's python3
(numpy, scipy, skimage 0.19; PIL for the micrograph) and Debian's imagej
package (ImageJ 1.53) under a virtual X server:

    scripts/install-deps --fixtures
    /usr/bin/python3 scripts/make_threshold_method_fixtures.py [OUT_DIR]

Files:
  histograms.txt  "name bits value:count ..." per case, values present only.
  expected.csv    "case,method,level,skimage,imagej": `level` is what
                  methodLevel() must give; `skimage` and `imagej` are the two
                  programs' own levels in the same convention (cells are the
                  values above the level), empty where the program has no such
                  method, "fail" where it raised or gave up.

How each program's answer becomes a level:
  * skimage: every picture is passed as an integer picture (uint8, or uint16
    for deep pictures), so its histogram has one bin per value from the
    lowest present to the highest. It returns t with cells `image > t`; t is
    a float for li and mean, so the level is floor(t).
  * ImageJ: the picture is written as a PGM, opened, and each method run as
    setAutoThreshold("<Method> dark") with getThreshold(lower, upper): the
    selected pixels are lower..upper, so the level is lower - 1. On 16-bit
    pictures ImageJ bins the values present into 256 bins itself and reports
    lower as a sample value.
  * On pictures deeper than 8 bits the skimage methods run on the same 256
    bins ImageJ makes (its 8-bit conversion of the range present) and their
    bin is mapped back as ImageJ maps its own; otsu stays at full depth.

Which answer is `level`:
  * otsu, li, triangle, isodata, mean, minimum, yen: skimage's;
    huang, intermodes, moments, percentile, maxentropy, renyientropy,
    shanbhag, minerror: ImageJ's.
  * A single value present: that value (skimage's triangle and minimum raise
    there, and ImageJ's methods disagree). Two values: the lower, as Otsu's
    level (ImageJ's MaxEntropy finds no split there and selects everything).
  * Where the chosen program fails (skimage's minimum finds no two peaks,
    ImageJ's Intermodes gives up after 10000 smoothings), Otsu's level.
  * No case has a bin of over 2^31 / v^2 pixels at value v: there ImageJ's
    MinError wraps its 32-bit sums and goes astray, and methodLevel() does
    not follow it.
"""

import math
import os
import shutil
import subprocess
import sys
import tempfile

import numpy as np

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), '..'))
OUT = os.path.join(ROOT, 'tests', 'data', 'threshold_methods')
MICROGRAPHS = os.path.normpath(os.path.join(ROOT, '..', 'shared', 'data', 'u2os-nuclei'))
IJ_JAR = '/usr/share/java/ij.jar'

METHODS = ['otsu', 'li', 'triangle', 'isodata', 'mean', 'minimum', 'yen', 'huang', 'intermodes', 'moments',
           'percentile', 'maxentropy', 'renyientropy', 'shanbhag', 'minerror']
SKIMAGE_METHODS = METHODS[:7]
# ImageJ's names for our methods.
IMAGEJ_NAMES = {'otsu': 'Otsu', 'li': 'Li', 'triangle': 'Triangle', 'isodata': 'IsoData', 'mean': 'Mean',
                'minimum': 'Minimum', 'yen': 'Yen', 'huang': 'Huang', 'intermodes': 'Intermodes',
                'moments': 'Moments', 'percentile': 'Percentile', 'maxentropy': 'MaxEntropy',
                'renyientropy': 'RenyiEntropy', 'shanbhag': 'Shanbhag', 'minerror': 'MinError'}


# --- The cases ---------------------------------------------------------------

def counts_of(values, bits):
    values = np.asarray(values, dtype=np.int64)
    return np.bincount(values.clip(0, 2 ** bits - 1), minlength=2 ** bits)


def normal(rng, mean, sd, n, bits):
    return np.rint(rng.normal(mean, sd, n)).clip(0, 2 ** bits - 1).astype(np.int64)


def micrograph_counts(name):
    """The grey histogram of one of the shared micrographs (R = G = B)."""
    path = os.path.join(MICROGRAPHS, name)
    if not os.path.exists(path):
        print(f'{path} not found: its case is left out', file=sys.stderr)
        return None
    from PIL import Image
    grey = np.asarray(Image.open(path).convert('L'))
    return np.bincount(grey.ravel(), minlength=256)


def cases():
    """(name, bits, counts) with counts a numpy array of 2^bits bins."""
    rng = np.random.default_rng(20240611)
    out = []

    def add(name, bits, values):
        out.append((name, bits, counts_of(values, bits)))

    add('bimodal8', 8, np.concatenate([normal(rng, 60, 12, 3000, 8), normal(rng, 170, 20, 1500, 8)]))
    add('unequal8', 8, np.concatenate([normal(rng, 40, 8, 9000, 8), normal(rng, 140, 25, 600, 8)]))
    add('skewed8', 8, np.concatenate([np.rint(rng.gamma(2.0, 12.0, 6000)).astype(np.int64) + 5,
                                       normal(rng, 200, 15, 300, 8)]))
    add('noisy8', 8, np.concatenate([rng.integers(0, 256, 2500), normal(rng, 90, 6, 2500, 8)]))
    add('narrow8', 8, normal(rng, 105, 2.5, 2000, 8))
    add('trimodal8', 8, np.concatenate([normal(rng, 40, 7, 2000, 8), normal(rng, 120, 7, 2000, 8),
                                         normal(rng, 200, 7, 2000, 8)]))
    add('gapped8', 8, 5 * np.concatenate([normal(rng, 10, 3, 1500, 8), normal(rng, 35, 4, 800, 8)]).clip(0, 51))
    add('black-background8', 8, np.concatenate([np.zeros(5000, np.int64), normal(rng, 30, 10, 3000, 8),
                                                 normal(rng, 150, 30, 800, 8)]))
    add('saturated8', 8, np.concatenate([normal(rng, 50, 15, 3000, 8), np.full(1200, 255)]))
    add('uniform8', 8, np.arange(256).repeat(7))
    add('unimodal8', 8, normal(rng, 128, 30, 5000, 8))
    add('four-bit', 4, np.concatenate([normal(rng, 3, 1.2, 400, 4), normal(rng, 11, 1.5, 250, 4)]))
    for micrograph in ['dna-21.png', 'dna-33.png']:
        counts = micrograph_counts(micrograph)
        if counts is not None:
            out.append(('u2os-' + micrograph.removesuffix('.png'), 8, counts))
    add('bimodal16', 16, np.concatenate([normal(rng, 6000, 900, 3000, 16), normal(rng, 21000, 2500, 1200, 16)]))
    add('skewed16', 16, np.concatenate([np.rint(rng.gamma(1.5, 300.0, 5000)).astype(np.int64) + 100,
                                        normal(rng, 3000, 200, 400, 16)]))
    add('twelve-bit16', 16, np.concatenate([normal(rng, 400, 60, 4000, 12), normal(rng, 2500, 300, 1500, 12)]))
    add('narrow16', 16, np.concatenate([normal(rng, 1000, 15, 2000, 16), normal(rng, 1060, 10, 700, 16)]))
    add('wide16', 16, np.concatenate([normal(rng, 300, 100, 2500, 16), normal(rng, 60000, 3000, 500, 16)]))
    dna = micrograph_counts('dna-21.png')
    if dna is not None:
        # The same micrograph as if taken at 12 bits in a 16-bit file: each
        # grey spread over the 16 values it stands for.
        values = np.repeat(np.arange(256), dna)
        add('u2os-dna-21-12bit', 16, values * 16 + rng.integers(0, 16, values.size))
    # Few values.
    add('one-value8', 8, np.full(50, 77))
    add('one-value16', 16, np.full(50, 40000))
    add('two-adjacent8', 8, np.concatenate([np.full(30, 100), np.full(70, 101)]))
    add('two-far8', 8, np.concatenate([np.full(60, 0), np.full(40, 255)]))
    add('two-equal8', 8, np.concatenate([np.full(50, 20), np.full(50, 200)]))
    add('two-values16', 16, np.concatenate([np.full(80, 1000), np.full(20, 50000)]))
    add('two-adjacent16', 16, np.concatenate([np.full(30, 5000), np.full(70, 5001)]))
    add('three-values8', 8, np.concatenate([np.full(40, 10), np.full(20, 100), np.full(40, 240)]))
    add('one-bit', 1, np.concatenate([np.zeros(70, np.int64), np.ones(30, np.int64)]))
    # ImageJ's MaxEntropy can end on the top bin, which ImageJ selects
    # (it never selects from above 255).
    out.append(('entropy-top8', 8, counts_of(np.repeat([18, 26, 143, 255], [91, 1, 54, 18]), 8)))
    out.append(('entropy-top16', 16, counts_of(np.repeat([18, 26, 143, 255], [91, 1, 54, 18]) * 257, 16)))
    out += random_cases(np.random.default_rng(7), 16, 8) + random_cases(np.random.default_rng(8), 6, 16)
    # Random pictures that tell apart details the cases above do not: how
    # scipy rounds its running mean (minimum), float32 against double (yen),
    # and RenyiEntropy's "within 5 levels" weights.
    for seed, k in [(102, 50), (112, 186), (118, 54), (116, 3), (100, 48), (101, 44)]:
        name, bits, counts = random_cases(np.random.default_rng(seed), k + 1, 8)[k]
        out.append((f'picked{seed}-{k}', bits, counts))
    return out


def random_cases(rng, count, bits, prefix='random'):
    """Small pictures of assorted shapes (two peaks, skewed, flat runs, several
    peaks, one peak): few pixels, so plateaus and ties are common."""
    top = 2 ** bits - 1
    deep = bits > 8
    out = []
    for k in range(count):
        n = int(rng.integers(20, 1500))
        kind = k % 5
        if kind == 0:
            values = np.concatenate([normal(rng, rng.uniform(0, top * 0.5), rng.uniform(1, top * 0.1), n, bits),
                                     normal(rng, rng.uniform(top * 0.4, top), rng.uniform(1, top * 0.1),
                                            int(rng.integers(10, n + 11)), bits)])
        elif kind == 1:
            values = rng.gamma(rng.uniform(0.5, 4), rng.uniform(1, top / 20), n).astype(np.int64).clip(0, top)
        elif kind == 2:
            lo = int(rng.integers(0, top - 30))
            values = rng.integers(lo, min(top, lo + int(rng.integers(2, 3000 if deep else 40))) + 1, n)
        elif kind == 3:
            values = np.concatenate([normal(rng, rng.uniform(0, top), rng.uniform(1, top * 0.05), n // 4 + 1, bits)
                                     for _ in range(int(rng.integers(3, 6)))])
        else:
            values = normal(rng, rng.uniform(0, top), rng.uniform(0.5, top * 0.2), n, bits)
        out.append((f'{prefix}{bits}-{k}', bits, counts_of(values, bits)))
    return out


# --- ImageJ's binning of deep pictures ---------------------------------------

def imagej_bins(values):
    """ImageJ's 8-bit conversion of 16-bit values (scaled from the lowest to
    the highest present, rounded to nearest), as used by its Auto Threshold."""
    lo, hi = int(values.min()), int(values.max())
    scale = 256.0 / (hi - lo + 1)
    return np.minimum(255, np.floor((values - lo) * scale + 0.5)).astype(np.uint8), lo, hi


def imagej_unbin(bin_level, lo, hi):
    """The sample level for an 8-bit level, as ImageJ maps its threshold back:
    the values from round(lo + (bin + 1) / 255 * (hi - lo)) up are selected."""
    if bin_level >= 255:
        return hi
    lower = math.floor(lo + ((bin_level + 1) / 255.0) * (hi - lo) + 0.5)
    return min(max(lower - 1, lo), hi)


# --- scikit-image ------------------------------------------------------------

def skimage_levels(bits, counts):
    """{method: level or 'fail'} for the methods skimage has."""
    from skimage import filters
    values = np.repeat(np.arange(counts.size), counts)
    functions = {'otsu': filters.threshold_otsu, 'li': filters.threshold_li,
                 'triangle': filters.threshold_triangle, 'isodata': filters.threshold_isodata,
                 'mean': filters.threshold_mean, 'minimum': filters.threshold_minimum,
                 'yen': filters.threshold_yen}
    deep = bits > 8
    if deep:
        binned, lo, hi = imagej_bins(values)
    out = {}
    for method, function in functions.items():
        if method == 'otsu' or not deep:
            picture = values.astype(np.uint16 if deep else np.uint8)
        else:
            picture = binned
        try:
            level = int(math.floor(function(picture)))
        except (RuntimeError, ValueError):
            out[method] = 'fail'
            continue
        if deep and method != 'otsu':
            level = imagej_unbin(level, lo, hi)
        out[method] = level
    return out


# --- ImageJ ------------------------------------------------------------------

MACRO = r'''
// Every picture listed in the file given: each Auto Threshold method's
// bounds with the objects above the threshold ("dark" background).
list = split(File.openAsString(getArgument()), "\n");
methods = newArray(%s);
setBatchMode(true);
for (i = 0; i < list.length; i++) {
    if (lengthOf(list[i]) == 0) continue;
    open(list[i]);
    line = "LEVELS\t" + i;
    for (m = 0; m < methods.length; m++) {
        resetThreshold();
        setAutoThreshold(methods[m] + " dark");
        getThreshold(lower, upper);
        line = line + "\t" + lower + ":" + upper;
    }
    print(line);
    close();
}
'''


def imagej_command(macro, argument):
    """How ImageJ is run without a screen: Debian's ij.jar in batch mode under
    xvfb-run (its open() builds menus, so java.awt.headless will not do)."""
    return ['xvfb-run', '-a', 'java', '-jar', IJ_JAR, '-batch', macro, argument]


def imagej_available():
    return os.path.exists(IJ_JAR) and shutil.which('java') and shutil.which('xvfb-run')


def write_pgm(path, counts, deep):
    values = np.repeat(np.arange(counts.size), counts)
    n = values.size
    width = max(w for w in range(1, min(n, 2048) + 1) if n % w == 0)
    with open(path, 'wb') as f:
        f.write(b'P5\n%d %d\n%d\n' % (width, n // width, 65535 if deep else 255))
        f.write(values.astype('>u2' if deep else 'u1').tobytes())


def imagej_levels(all_cases):
    """[{method: level or 'fail'}] per case. ImageJ reports a method that gives
    up in its log, which comes before that picture's line, and then selects
    everything from 1 up."""
    names = [IMAGEJ_NAMES[m] for m in METHODS]
    with tempfile.TemporaryDirectory() as tmp:
        paths = []
        for i, (name, bits, counts) in enumerate(all_cases):
            path = os.path.join(tmp, f'{i}.pgm')
            write_pgm(path, counts, bits > 8)
            paths.append(path)
        with open(os.path.join(tmp, 'list.txt'), 'w') as f:
            f.write('\n'.join(paths) + '\n')
        macro = os.path.join(tmp, 'levels.ijm')
        with open(macro, 'w') as f:
            f.write(MACRO % ', '.join(f'"{n}"' for n in names))
        run = subprocess.run(imagej_command(macro, os.path.join(tmp, 'list.txt')),
                             capture_output=True, text=True, timeout=600)
    out = [None] * len(all_cases)
    gave_up = set()
    for line in run.stdout.splitlines():
        for method in ('Intermodes', 'Minimum'):
            if line.startswith(method) and 'not found' in line:
                gave_up.add(method.lower())
        if not line.startswith('LEVELS\t'):
            continue
        fields = line.split('\t')
        i = int(fields[1])
        levels = {}
        for method, bounds in zip(METHODS, fields[2:]):
            lower = float(bounds.split(':')[0])
            levels[method] = 'fail' if method in gave_up else int(math.ceil(lower)) - 1
        out[i] = levels
        gave_up = set()
    if any(levels is None for levels in out):
        raise RuntimeError('ImageJ gave no levels for some pictures:\n' + run.stdout + run.stderr)
    return out


# --- The expected levels -----------------------------------------------------

def expected_level(method, counts, sk, ij):
    """The level methodLevel() must give; '' where the program it follows
    was not asked (ImageJ missing)."""
    present = np.flatnonzero(counts)
    if present.size <= 2:
        return int(present[0])
    answer = sk[method] if method in SKIMAGE_METHODS else ij.get(method, '')
    if answer == 'fail':
        return sk['otsu']
    return answer


def write(out_dir, all_cases, sk_levels, ij_levels):
    os.makedirs(out_dir, exist_ok=True)
    with open(os.path.join(out_dir, 'histograms.txt'), 'w') as f:
        f.write('# name bits value:count ... (made by scripts/make_threshold_method_fixtures.py)\n')
        for name, bits, counts in all_cases:
            pairs = ' '.join(f'{v}:{counts[v]}' for v in np.flatnonzero(counts))
            f.write(f'{name} {bits} {pairs}\n')
    with open(os.path.join(out_dir, 'expected.csv'), 'w') as f:
        f.write('# level: what methodLevel() gives; skimage, imagej: their own levels\n')
        f.write('# (cells above the level), empty = no such method, fail = none found.\n')
        f.write('# Made by scripts/make_threshold_method_fixtures.py.\n')
        f.write('case,method,level,skimage,imagej\n')
        for (name, bits, counts), sk, ij in zip(all_cases, sk_levels, ij_levels):
            for method in METHODS:
                level = expected_level(method, counts, sk, ij)
                f.write(f'{name},{method},{level},{sk.get(method, "")},{ij.get(method, "")}\n')


def main():
    out_dir = sys.argv[1] if len(sys.argv) > 1 else OUT
    if not imagej_available():
        sys.exit('ImageJ is needed (java, xvfb-run and Debian\'s imagej): scripts/install-deps --fixtures')
    all_cases = cases()
    sk_levels = [skimage_levels(bits, counts) for name, bits, counts in all_cases]
    ij_levels = imagej_levels(all_cases)
    write(out_dir, all_cases, sk_levels, ij_levels)
    print(f'{len(all_cases)} cases written to {out_dir}')


if __name__ == '__main__':
    main()
