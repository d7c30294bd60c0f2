#!/usr/bin/python3
"""Compares the automatic threshold methods live with scikit-image and ImageJ
and prints a table, method by method.

    /usr/bin/python3 bench/threshold_methods_check.py [--random N] [--build DIR]

It makes the cases of scripts/make_threshold_method_fixtures.py afresh (plus
N more random pictures with --random), asks scikit-image and ImageJ for their
levels, writes them as a fixture into a temporary folder and runs the gtest
that checks the committed fixture, ThresholdMethods.AgreeWithScikitImageAndImageJ,
on it (ISLETRIX_THRESHOLD_METHODS_DATA). The gtest is the only C++ here: our
levels come back from its JSON report. Build it first:

    cmake --preset release && cmake --build --preset release --target analysis_tests

Without ImageJ (java, xvfb-run, Debian's imagej) its column is left out and
the methods that follow it go unchecked. The table counts, per method, the
cases where our level is the one expected (the program followed, or Otsu's
where that program gave up), and where we and each program differ, whether
the two levels still select the same pixels ("same split": no value present
lies between them) or not. It also says whether the programs still give what
the committed fixture recorded.
"""

import argparse
import csv
import importlib.util
import json
import os
import subprocess
import sys
import tempfile

import numpy as np

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), '..'))


def load_fixture_maker():
    path = os.path.join(ROOT, 'scripts', 'make_threshold_method_fixtures.py')
    spec = importlib.util.spec_from_file_location('make_threshold_method_fixtures', path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def same_split(counts, a, b):
    present = np.flatnonzero(counts)
    lo, hi = min(a, b), max(a, b)
    return not np.any((present > lo) & (present <= hi))


def our_levels(binary, data_dir, out_dir):
    report = os.path.join(out_dir, 'report.json')
    env = dict(os.environ, ISLETRIX_THRESHOLD_METHODS_DATA=data_dir)
    run = subprocess.run([binary, '--gtest_filter=ThresholdMethods.AgreeWithScikitImageAndImageJ',
                          f'--gtest_output=json:{report}'], env=env, capture_output=True, text=True)
    with open(report) as f:
        tests = [t for suite in json.load(f)['testsuites'] for t in suite['testsuite']]
    ours = {}
    for test in tests:
        for key, value in test.items():
            if isinstance(value, str) and '=' in value and key not in ('name', 'status', 'result', 'time',
                                                                         'timestamp', 'classname'):
                ours[key] = {m: int(v) for m, v in (p.split('=') for p in value.split())}
    return ours, run


def read_committed():
    path = os.path.join(ROOT, 'tests', 'data', 'threshold_methods', 'expected.csv')
    if not os.path.exists(path):
        return {}
    with open(path) as f:
        rows = csv.DictReader(line for line in f if not line.startswith('#'))
        return {(r['case'], r['method']): (r['skimage'], r['imagej']) for r in rows}


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument('--random', type=int, default=0, help='this many more random pictures (half 16-bit)')
    parser.add_argument('--seed', type=int, default=1)
    parser.add_argument('--build', default=os.path.join(ROOT, 'build', 'release'))
    parser.add_argument('--list', action='store_true', help='list every case where we and a program select other pixels')
    args = parser.parse_args()

    binary = os.path.join(args.build, 'tests', 'analysis', 'analysis_tests')
    if not os.path.exists(binary):
        sys.exit(f'{binary} not found: build analysis_tests first')
    F = load_fixture_maker()
    cases = F.cases()
    if args.random:
        rng = np.random.default_rng(args.seed)
        cases += F.random_cases(rng, args.random - args.random // 2, 8, 'live') + \
            F.random_cases(rng, args.random // 2, 16, 'live')
    print(f'{len(cases)} cases')

    sk = [F.skimage_levels(bits, counts) for _, bits, counts in cases]
    if F.imagej_available():
        ij = F.imagej_levels(cases)
    else:
        print('ImageJ not found (java, xvfb-run and /usr/share/java/ij.jar from Debian\'s imagej): '
              'its column is left out and huang, intermodes, moments, percentile, maxentropy, '
              'renyientropy, shanbhag and minerror are not checked.')
        ij = [{} for _ in cases]

    with tempfile.TemporaryDirectory() as tmp:
        data = os.path.join(tmp, 'data')
        F.write(data, cases, sk, ij)
        ours, run = our_levels(binary, data, tmp)
    if not ours:
        sys.exit('the gtest gave no levels:\n' + run.stdout[-3000:] + run.stderr[-3000:])

    committed = read_committed()
    drift = []
    header = f'{"method":<13} {"follows":<8} {"cases":>5} {"as expected":>11}   ' \
             f'{"vs skimage: same/split/differ":<30} {"vs ImageJ: same/split/differ":<29}'
    print(header)
    print('-' * len(header))
    wrong, others = [], []
    for method in F.METHODS:
        follows = 'skimage' if method in F.SKIMAGE_METHODS else 'ImageJ'
        total = expected_ok = 0
        versus = {'skimage': [0, 0, 0], 'ImageJ': [0, 0, 0]}
        for (name, bits, counts), s, j in zip(cases, sk, ij):
            level = ours[name][method]
            expected = F.expected_level(method, counts, s, j)
            if expected != '':
                total += 1
                if level == expected:
                    expected_ok += 1
                else:
                    wrong.append(f'{name} {method}: ours {level}, expected {expected} '
                                 f'(skimage {s.get(method, "-")}, ImageJ {j.get(method, "-")})')
            for program, answer in (('skimage', s.get(method)), ('ImageJ', j.get(method))):
                if answer is None or answer == 'fail':
                    continue
                tally = versus[program]
                kind = 0 if answer == level else 1 if same_split(counts, answer, level) else 2
                tally[kind] += 1
                if kind == 2 and args.list:
                    others.append(f'{name} {method}: ours {level}, {program} {answer}')
            if (name, method) in committed:
                then = committed[(name, method)]
                now = (str(s.get(method, '')), str(j.get(method, '')) if j else then[1])
                if now != then:
                    drift.append(f'{name} {method}: committed skimage/ImageJ {then}, now {now}')
        vs = {p: '/'.join(str(x) for x in t) if sum(t) else '-' for p, t in versus.items()}
        print(f'{method:<13} {follows:<8} {total:>5} {expected_ok:>11}   {vs["skimage"]:<30} {vs["ImageJ"]:<29}')
    print()
    print('"same/split/differ": the same level / another level with the same pixels above it / other pixels.')
    print('Where skimage and ImageJ both have a method they can differ; each method follows one of them.')
    if others:
        print('\nOther pixels than a program selects:')
        print('\n'.join(others))
    if wrong:
        print(f'\n{len(wrong)} levels not as expected:')
        print('\n'.join(wrong))
    else:
        print('\nEvery level is as expected.')
    if drift:
        print(f'\nThe programs now answer otherwise than the committed fixture in {len(drift)} places:')
        print('\n'.join(drift[:40]))
    else:
        print('The programs still answer as the committed fixture recorded.')
    return 1 if wrong else 0


if __name__ == '__main__':
    sys.exit(main())
