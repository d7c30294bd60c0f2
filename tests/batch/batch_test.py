#!/usr/bin/python3
"""isletrix-batch on a local cluster of two workers, checked against isletrix-count --csv run directly.

Run by ctest with the paths of the built programs in ISLETRIX_COUNT,
ISLETRIX_BATCH and the samples folder in ISLETRIX_SAMPLES.
"""

import csv
import io
import os
import random
import signal
import socket
import stat
import subprocess
import sys
import tempfile
import time
import unittest

from PIL import Image, ImageDraw

COUNT = os.environ["ISLETRIX_COUNT"]
BATCH = os.environ["ISLETRIX_BATCH"]
SAMPLES = os.environ["ISLETRIX_SAMPLES"]
sys.path.insert(0, os.path.dirname(BATCH))
from isletrix_batch import chunk  # noqa: E402

try:
    import psutil
except ImportError:
    psutil = None

WORKERS = ["--workers", "2"]
HEADER = ["file", "cells", "left_out", "total_area", "mean_area", "median_area", "area_fraction", "error"]


def blobs(path, seed, mode="RGB"):
    """White blobs on black, some touching the edge, some tiny."""
    rng = random.Random(seed)
    picture = Image.new(mode, (96, 64), 0)
    draw = ImageDraw.Draw(picture)
    white = 255 if mode == "L" else (255, 255, 255)
    for _ in range(rng.randint(3, 12)):
        x, y = rng.randint(-5, 90), rng.randint(-5, 60)
        r = rng.randint(0, 9)
        draw.ellipse((x, y, x + r, y + r), fill=white)
    picture.save(path)


def run(args, **kwargs):
    return subprocess.run([BATCH, *args], capture_output=True, text=True, timeout=120, **kwargs)


def parse(text):
    rows = list(csv.reader(io.StringIO(text, newline="")))
    return rows[0], rows[1:]


def header_of(options):
    """The batch's header: with --diameter the rows say the diameter too."""
    return HEADER[:-1] + (["diameter"] if "--diameter" in options else []) + HEADER[-1:]


def reference(options, pictures):
    """isletrix-count --csv itself: a row for each counted picture, else its message."""
    done = subprocess.run([COUNT, "--csv", *options, "--", *pictures], capture_output=True, text=True)
    header, rows = parse(done.stdout)
    assert header == header_of(options)[:-1], header
    messages = [line[len("isletrix-count: "):] for line in done.stderr.splitlines()]
    expected, rows, messages = [], iter(rows), iter(messages)
    row = next(rows, None)
    for picture in pictures:
        if row is not None and row[0] == picture:
            expected.append(row + [""])
            row = next(rows, None)
        else:
            expected.append([picture] + [""] * (len(header) - 1) + [next(messages)])
    return expected


class Pictures(unittest.TestCase):
    """A folder of generated pictures, the samples, and some that cannot be counted."""

    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory()
        d = cls.folder.name
        cls.pictures = []
        for i in range(14):
            name = os.path.join(d, "blobs%02d.%s" % (i, ("bmp", "png", "tif")[i % 3]))
            blobs(name, i, "L" if i % 2 else "RGB")
            cls.pictures.append(name)
        cls.pictures += sorted(os.path.join(SAMPLES, f) for f in os.listdir(SAMPLES) if f.endswith(".bmp"))
        odd = os.path.join(d, "comma, \"quoted\".bmp")
        blobs(odd, 99)
        dash = os.path.join(d, "-dash.png")
        blobs(dash, 98)
        broken_line = os.path.join(d, "line\nbreak.bmp")
        blobs(broken_line, 97)
        truncated = os.path.join(d, "truncated.bmp")
        with open(cls.pictures[0], "rb") as f, open(truncated, "wb") as out:
            out.write(f.read()[:40])
        text = os.path.join(d, "text.png")
        with open(text, "w") as f:
            f.write("not a picture\n")
        cls.broken = [os.path.join(d, "missing.bmp"), truncated, text, os.path.join(d, "notes.txt")]
        # Broken ones among good ones, a name given twice, names the CSV must quote.
        mixed = cls.pictures[:5] + [cls.broken[0]] + cls.pictures[5:9] + cls.broken[1:3] + [odd, dash, broken_line]
        cls.mixed = mixed + cls.pictures[9:] + [cls.broken[3], cls.pictures[2]]

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()


class RowsTest(Pictures):
    def test_rows_equal_isletrix_count_in_the_given_order(self):
        cases = [
            # options, chunk, through --list and --out
            ([], "3", False),
            (["--min-area", "20", "--max-area", "60", "--exclude-edges"], "1", True),
            (["--threshold", "auto", "--cells", "dark", "--channel", "green"], None, False),
            (["--split", "--smallest-cell", "6"], "2", False),
            (["--threshold", "li", "--diameter", "6-20", "--smooth", "off", "--split"], "4", False),
            (["--threshold", "auto", "--diameter", "6-20", "--split", "intensity"], "4", False),
        ]
        for options, size, through_files in cases:
            with self.subTest(options=options):
                args = WORKERS + options + (["--chunk", size] if size else [])
                pictures = self.mixed
                if through_files:
                    pictures = [p for p in self.mixed if "\n" not in p]  # a list holds a name a line
                    listed = os.path.join(self.folder.name, "list.txt")
                    out = os.path.join(self.folder.name, "out.csv")
                    with open(listed, "w") as f:
                        f.write("\n".join(pictures) + "\n")
                    done = run(args + ["--out", out, "--list", listed])
                    with open(out) as f:
                        text = f.read()
                    self.assertEqual(done.stdout, "")
                else:
                    done = run(args + ["--"] + pictures)
                    text = done.stdout
                self.assertEqual(done.returncode, 1, done.stderr)
                header, rows = parse(text)
                self.assertEqual(header, header_of(options))
                self.assertEqual(rows, reference(options, pictures))
                errors = [row for row in rows if row[-1]]
                self.assertEqual([row[0] for row in errors], self.broken)

    def test_all_counted_exits_0_quietly(self):
        # Dask's usual HTTP port taken, as by another cluster on this machine.
        taken = socket.socket()
        try:
            taken.bind(("127.0.0.1", 8787))
            taken.listen()
        except OSError:
            pass  # taken already
        with taken:
            done = run(WORKERS + self.pictures[:4])
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(done.stderr, "")
        self.assertEqual(parse(done.stdout)[1], reference([], self.pictures[:4]))

    def test_a_fifo_is_written_not_replaced(self):
        fifo = os.path.join(self.folder.name, "fifo.csv")
        os.mkfifo(fifo)
        # Held open for reading and writing, the fifo takes the CSV (far below
        # a pipe's buffer) without a reader waiting on it.
        held = os.open(fifo, os.O_RDWR | os.O_NONBLOCK)
        try:
            done = run(WORKERS + ["--out", fifo] + self.pictures[:2])
            try:
                got = os.read(held, 1 << 16).decode()
            except BlockingIOError:
                got = ""
        finally:
            os.close(held)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertTrue(stat.S_ISFIFO(os.lstat(fifo).st_mode))
        self.assertEqual(parse(got)[1], reference([], self.pictures[:2]))

    def test_a_program_that_cannot_run_fails_every_picture_of_its_chunk(self):
        missing = os.path.join(self.folder.name, "no-such-count")
        done = run(WORKERS + ["--count-program", missing, "--chunk", "2"] + self.pictures[:3])
        self.assertEqual(done.returncode, 1, done.stderr)
        _, rows = parse(done.stdout)
        self.assertEqual([row[0] for row in rows], self.pictures[:3])
        for row in rows:
            self.assertEqual(row[1:-1], [""] * 6)
            self.assertIn("cannot run " + missing, row[-1])


class ChunkTest(Pictures):
    """The task itself, without a cluster: how a run's output maps back to its pictures."""

    def fake(self, name, body):
        path = os.path.join(self.folder.name, name)
        with open(path, "w") as f:
            f.write("#!/bin/sh\n" + body)
        os.chmod(path, 0o755)
        return path

    def test_a_run_that_dies_midway_keeps_the_rows_before(self):
        # Counts the first picture for real, then dies.
        crash = self.fake("crash.sh", '"%s" --csv -- "$3"; kill -SEGV $$\n' % COUNT)
        results, refusal = chunk.count_chunk(crash, [], self.pictures[:3])
        self.assertIsNone(refusal)
        self.assertEqual(results[0][0], tuple(reference([], self.pictures[:1])[0][1:-1]))
        for fields, error in results[1:]:
            self.assertIsNone(fields)
            self.assertIn("stopped by SIGSEGV", error)

    def test_refused_options_are_bad_usage(self):
        results, refusal = chunk.count_chunk(COUNT, ["--bogus"], self.pictures[:2])
        self.assertEqual(refusal, "unknown option --bogus")
        self.assertEqual(len(results), 2)

    def test_output_that_is_not_the_count_fails_the_chunk(self):
        echo = self.fake("echo.sh", 'echo hello; echo trouble >&2\n')
        results, _ = chunk.count_chunk(echo, [], self.pictures[:2])
        self.assertEqual([fields for fields, _ in results], [None, None])
        self.assertIn("trouble", results[0][1])


class UsageTest(unittest.TestCase):
    def test_bad_usage_exits_2_before_any_cluster(self):
        with tempfile.TemporaryDirectory() as d:
            listed = os.path.join(d, "list.txt")
            open(listed, "w").close()
            out = os.path.join(d, "out.csv")
            cases = [
                [],
                ["--workers", "0", "a.bmp"],
                ["--workers", "two", "a.bmp"],
                ["--scheduler", "tcp://127.0.0.1:1", "--workers", "2", "a.bmp"],
                ["--chunk", "0", "a.bmp"],
                ["--threshold", "65536", "a.bmp"],
                ["--cells", "dark", "a.bmp"],
                ["--channel", "alpha", "--threshold", "auto", "a.bmp"],
                ["--min-area", "5", "--max-area", "2", "a.bmp"],
                ["--smallest-cell", "5", "a.bmp"],
                ["--split", "--smallest-cell", "0", "a.bmp"],
                ["--split", "intensity", "a.bmp"],
                ["--diameter", "40", "a.bmp"],
                ["--threshold", "auto", "--diameter", "9-3", "a.bmp"],
                ["--threshold", "auto", "--diameter", "0", "a.bmp"],
                ["--threshold", "auto", "--diameter", "40", "--smooth", "-1", "a.bmp"],
                ["--threshold", "auto", "--smooth", "2", "a.bmp"],
                ["--threshold", "sauvola", "a.bmp"],
                ["--threshold", "100", "--threshold-factor", "2", "a.bmp"],
                ["--page", "0", "a.bmp"],
                ["--list", listed, "a.bmp"],
                ["--list", listed],
                ["--list", os.path.join(d, "missing.txt")],
                ["--bogus", "a.bmp"],
                ["--out"],
            ]
            for args in cases:
                with self.subTest(args=args):
                    started = time.monotonic()
                    done = run(args + (["--out", out] if args and args[-1] != "--out" else []))
                    self.assertEqual(done.returncode, 2, done.stderr)
                    self.assertTrue(done.stderr.startswith("isletrix-batch: "), done.stderr)
                    self.assertEqual(done.stdout, "")
                    self.assertFalse(os.path.exists(out))
                    self.assertLess(time.monotonic() - started, 20)


def descendants(pid):
    if psutil is not None:
        return psutil.Process(pid).children(recursive=True)
    return []


class SlowCount(Pictures):
    """A count program that logs each run and sleeps before it, so that runs can be caught midway."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.log = os.path.join(cls.folder.name, "runs.log")
        cls.slow = os.path.join(cls.folder.name, "slow-count")
        with open(cls.slow, "w") as f:
            f.write("#!/usr/bin/python3\nimport os, sys, time\n"
                    "with open(%r, 'a') as log:\n    log.write(' '.join(sys.argv[1:]) + '\\n')\n"
                    "time.sleep(0.4)\nos.execv(%r, [%r] + sys.argv[1:])\n" % (cls.log, COUNT, COUNT))
        os.chmod(cls.slow, 0o755)

    def start(self, args, **kwargs):
        if os.path.exists(self.log):
            os.unlink(self.log)
        return subprocess.Popen([BATCH, *WORKERS, "--count-program", self.slow, "--chunk", "1", *args],
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, **kwargs)

    def wait_for_runs(self, driver, runs):
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline and driver.poll() is None:
            if os.path.exists(self.log):
                with open(self.log) as f:
                    if len(f.readlines()) >= runs:
                        return
            time.sleep(0.05)
        self.fail("the count programs did not start")

    def sleeping_count(self, process):
        """Whether process is a worker whose count program is still asleep."""
        try:
            return "spawn_main" in " ".join(process.cmdline()) and any(
                self.slow in " ".join(child.cmdline()) for child in process.children())
        except psutil.Error:  # ended meanwhile
            return False

    @unittest.skipIf(psutil is None, "needs psutil")
    def test_a_killed_worker_loses_no_row_and_repeats_none(self):
        pictures = self.pictures[:12]
        reran = []
        # Now and then no chunk runs again although the worker killed had a
        # count asleep (about one try in five here): every row still comes
        # exactly once. Up to three tries must show a chunk run again.
        for _ in range(3):
            driver = self.start(["--"] + pictures)
            self.wait_for_runs(driver, 3)
            # A worker busy with a chunk: its child is the count program, still
            # in its sleep (not yet the real count, which may end at any moment
            # and leave the worker idle, with nothing to run again).
            deadline = time.monotonic() + 30
            busy = []
            while not busy and time.monotonic() < deadline:
                busy = [p for p in descendants(driver.pid) if self.sleeping_count(p)]
                if not busy:
                    time.sleep(0.02)
            self.assertTrue(busy)
            busy[0].send_signal(signal.SIGKILL)
            out, err = driver.communicate(timeout=60)
            self.assertEqual(driver.returncode, 0, err)
            self.assertEqual(parse(out)[1], reference([], pictures))
            with open(self.log) as f:
                runs = f.read().splitlines()
            reran.append(len(runs) - len(pictures))
            if reran[-1] > 0:
                break
        # The killed worker's chunk ran again elsewhere.
        self.assertGreater(reran[-1], 0, reran)

    def test_a_chunk_that_kills_its_workers_is_an_error_row(self):
        # Ends the worker that runs it, each time, for one picture alone.
        poison = self.pictures[1]
        killer = os.path.join(self.folder.name, "killer-count")
        with open(killer, "w") as f:
            f.write("#!/usr/bin/python3\nimport os, signal, sys\n"
                    "if %r in sys.argv:\n    os.kill(os.getppid(), signal.SIGKILL)\n"
                    "os.execv(%r, [%r] + sys.argv[1:])\n" % (poison, COUNT, COUNT))
        os.chmod(killer, 0o755)
        pictures = self.pictures[:3]
        env = dict(os.environ, DASK_DISTRIBUTED__SCHEDULER__ALLOWED_FAILURES="1")
        done = run(WORKERS + ["--count-program", killer, "--chunk", "1"] + pictures, env=env)
        self.assertEqual(done.returncode, 1, done.stderr)
        expected = reference([], pictures)
        expected[1][1:] = [""] * 6 + ["not counted: each worker that took it died, as many times as the "
                                      "scheduler allows"]
        self.assertEqual(parse(done.stdout)[1], expected)

    @unittest.skipIf(psutil is None, "needs psutil")
    def test_ctrl_c_leaves_no_output_and_no_process(self):
        out = os.path.join(self.folder.name, "kept.csv")
        for whole_group in (False, True):
            with self.subTest(whole_group=whole_group):
                with open(out, "w") as f:
                    f.write("earlier\n")
                driver = self.start(["--out", out, "--"] + self.pictures, start_new_session=True)
                self.wait_for_runs(driver, 2)
                started = descendants(driver.pid)
                self.assertGreaterEqual(len(started), 2)
                if whole_group:  # as a terminal's Ctrl+C does
                    os.killpg(driver.pid, signal.SIGINT)
                else:
                    driver.send_signal(signal.SIGINT)
                _, err = driver.communicate(timeout=60)
                self.assertEqual(driver.returncode, 128 + signal.SIGINT, err)
                self.assertNotIn("Traceback", err)
                _, alive = psutil.wait_procs(started, timeout=10)
                self.assertEqual(alive, [])
                with open(out) as f:
                    self.assertEqual(f.read(), "earlier\n")
                self.assertEqual([f for f in os.listdir(self.folder.name) if f.startswith(".kept.csv")], [])


if __name__ == "__main__":
    unittest.main()
