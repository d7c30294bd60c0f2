#!/usr/bin/python3
"""isletrix-batch on a local cluster of two workers, checked against isletrix-count --csv run directly.

Run by ctest with the paths of the built programs in ISLETRIX_COUNT,
ISLETRIX_BATCH and the samples folder in ISLETRIX_SAMPLES.
"""

import csv
import io
import logging
import os
import random
import select
import signal
import socket
import stat
import subprocess
import sys
import tempfile
import time
import unittest

from PIL import Image, ImageDraw, ImageFilter

COUNT = os.environ["ISLETRIX_COUNT"]
BATCH = os.environ["ISLETRIX_BATCH"]
SAMPLES = os.environ["ISLETRIX_SAMPLES"]
sys.path.insert(0, os.path.dirname(BATCH))
from isletrix_batch import chunk, cluster  # noqa: E402

WORKERS = ["--workers", "2"]
# Upper bounds on waits for an event, far above its usual time even on a
# busy machine: never the expected path, only how long a hang takes to fail.
CEILING = 60
BATCH_CEILING = 150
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


def stained(path, seed):
    """A brightfield H&E-like picture: purple nuclei, some touching, on pink tissue."""
    rng = random.Random(seed)
    picture = Image.new("RGB", (160, 120), (236, 178, 206))
    draw = ImageDraw.Draw(picture)
    corners = [(40, 40), (57, 46)]  # one pair that surely touches
    corners += [(rng.randint(-6, 150), rng.randint(-6, 110)) for _ in range(rng.randint(6, 12))]
    for x, y in corners:
        d, shade = rng.randint(16, 24), rng.randint(-25, 25)
        draw.ellipse((x, y, x + d, y + d), fill=(105 + shade, 70 + shade, 160 + shade))
    picture = picture.filter(ImageFilter.GaussianBlur(1.5))
    picture.putdata([tuple(min(255, max(0, c + rng.randint(-12, 12))) for c in pixel) for pixel in picture.getdata()])
    picture.save(path)


def session(sid):
    """The processes still running in session sid (a zombie has ended)."""
    members = []
    for name in os.listdir("/proc"):
        if name.isdigit():
            try:
                with open("/proc/%s/stat" % name) as f:
                    state, _ppid, _group, its_session = f.read().rsplit(")", 1)[1].split()[:4]
            except (OSError, ValueError):  # ended meanwhile
                continue
            if int(its_session) == sid and state != "Z":
                members.append(int(name))
    return members


def wait_ended(pids, timeout=CEILING):
    """Waits for the processes pids to end, at most timeout seconds; returns those still running."""
    watched = {}
    try:
        for pid in pids:
            try:
                watched[os.pidfd_open(pid)] = pid
            except ProcessLookupError:
                pass
        deadline = time.monotonic() + timeout
        while watched and time.monotonic() < deadline:
            ended, _, _ = select.select(list(watched), [], [], max(0, deadline - time.monotonic()))
            for fd in ended:
                del watched[fd]
                os.close(fd)
        return sorted(watched.values())
    finally:
        for fd in watched:
            os.close(fd)


def left_running(sid, timeout=CEILING):
    """The processes of session sid still running after waiting up to timeout seconds for all to end."""
    deadline = time.monotonic() + timeout
    while True:
        members = session(sid)
        if not members:
            return []
        # Another may have started meanwhile: look again once these have ended.
        alive = wait_ended(members, deadline - time.monotonic())
        if alive:
            return alive


def start(args, **kwargs):
    """isletrix-batch in a session of its own, so that every process it starts can be found."""
    return subprocess.Popen([BATCH, *args], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                            start_new_session=True, **kwargs)


def finish(driver, timeout=BATCH_CEILING):
    """The output of the batch driver, once it and every process it started have ended."""
    try:
        out, err = driver.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        os.killpg(driver.pid, signal.SIGKILL)  # its workers too, not left to load the machine
        driver.communicate()
        raise
    left = left_running(driver.pid)
    assert not left, "processes of the batch still running after it ended: %s" % left
    return subprocess.CompletedProcess(driver.args, driver.returncode, out, err)


def run(args, **kwargs):
    return finish(start(args, **kwargs))


def parse(text):
    rows = list(csv.reader(io.StringIO(text, newline="")))
    return rows[0], rows[1:]


def header_of(options):
    """The batch's header: with --diameter the rows say the diameter too, with --channel, --z and --time the
    plane counted."""
    extra = [column for column in ("diameter", "channel", "z", "time") if "--" + column in options]
    return HEADER[:-1] + extra + HEADER[-1:]


def reference(options, pictures):
    """isletrix-count --csv itself: a row for each counted picture, else its message."""
    done = subprocess.run([COUNT, "--csv", *options, "--", *pictures], capture_output=True, text=True)
    header, rows = parse(done.stdout)
    assert header == header_of(options)[:-1], header
    messages = [line[len("isletrix-count: "):] for line in done.stderr.splitlines()]
    expected, rows, messages = [], iter(rows), iter(messages)
    row = next(rows, None)
    message = next(messages, None)
    for picture in pictures:
        if message is not None and message.startswith(picture + ": counting "):
            message = next(messages, None)  # a picture counted on its first plane unasked: not an error
        if row is not None and row[0] == picture:
            expected.append(row + [""])
            row = next(rows, None)
        else:
            expected.append([picture] + [""] * (len(header) - 1) + [message])
            message = next(messages, None)
    return expected


class Pictures(unittest.TestCase):
    """A folder of generated pictures, the samples, and some that cannot be counted."""

    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory()
        d = cls.folder.name
        cls.pictures = []
        cls.greys = []  # read as grey: a BMP is always read in colour
        for i in range(14):
            kind = ("bmp", "png", "tif")[i % 3]
            name = os.path.join(d, "blobs%02d.%s" % (i, kind))
            blobs(name, i, "L" if i % 2 else "RGB")
            cls.pictures.append(name)
            if i % 2 and kind != "bmp":
                cls.greys.append(name)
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
        # Brightfield pictures, a grey one that has no stain to separate and
        # a missing one.
        cls.stained = []
        for i, kind in enumerate(("png", "tif", "bmp")):
            cls.stained.append(os.path.join(d, "stained%d.%s" % (i, kind)))
            stained(cls.stained[-1], i)
        cls.grey = cls.pictures[1]
        cls.stained[1:1] = [cls.grey]
        cls.stained.append(cls.broken[0])

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()


class RowsTest(Pictures):
    def test_rows_equal_isletrix_count_in_the_given_order(self):
        cases = [
            # options, chunk, how the pictures are given (after "--", by
            # --list and --out, or straight after the options), which ones
            ([], "3", "--", "mixed"),
            (["--min-area", "20", "--max-area", "60", "--exclude-edges"], "1", "--list", "mixed"),
            # A grey picture has no green: its row is the error, and the
            # batch exits 2 as isletrix-count does.
            (["--threshold", "auto", "--cells", "dark", "--channel", "green"], None, "--", "mixed"),
            (["--split", "--smallest-cell", "6"], "2", "--", "mixed"),
            (["--threshold", "li", "--diameter", "6-20", "--smooth", "off", "--split"], "4", "--", "mixed"),
            (["--threshold", "auto", "--diameter", "6-20", "--split", "intensity"], "4", "--", "mixed"),
            (["--threshold", "auto", "--stain", "hematoxylin", "--diameter", "20", "--split"], "2", "--", "stained"),
            # A bare --split seeds automatically and leaves the picture after it a picture.
            (["--threshold", "auto", "--cells", "dark", "--diameter", "20", "--split"], None, "straight", "stained"),
        ]
        for options, size, how, which in cases:
            with self.subTest(options=options):
                args = WORKERS + (["--chunk", size] if size else []) + options
                lacking = []  # pictures without the plane asked for
                if which == "mixed":
                    pictures = self.mixed
                    if "green" in options:
                        lacking = [p for p in pictures if p in self.greys]
                    failing = [p for p in pictures if p in self.broken or p in lacking]
                else:
                    # A grey picture has no stain to separate: its row is the error.
                    pictures = self.stained
                    failing = [p for p in pictures if p == self.broken[0] or ("--stain" in options and p == self.grey)]
                if how == "--list":
                    pictures = [p for p in pictures if "\n" not in p]  # a list holds a name a line
                    listed = os.path.join(self.folder.name, "list.txt")
                    out = os.path.join(self.folder.name, "out.csv")
                    with open(listed, "w") as f:
                        f.write("\n".join(pictures) + "\n")
                    done = run(args + ["--out", out, "--list", listed])
                    with open(out) as f:
                        text = f.read()
                    self.assertEqual(done.stdout, "")
                else:
                    done = run(args + (["--"] if how == "--" else []) + pictures)
                    text = done.stdout
                self.assertEqual(done.returncode, 2 if lacking else 1, done.stderr)
                header, rows = parse(text)
                self.assertEqual(header, header_of(options))
                self.assertEqual(rows, reference(options, pictures))
                errors = [row for row in rows if row[-1]]
                self.assertEqual([row[0] for row in errors], failing)
                for row in errors:
                    if row[0] in lacking:
                        self.assertIn("channel 'green' needs a colour picture; this one is grey", row[-1])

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


def nuclei(shape, seed, count, radius=4, value=3000):
    """16-bit bright discs on a dim noisy background."""
    import numpy
    rng = numpy.random.default_rng(seed)
    ys, xs = numpy.ogrid[:shape[0], :shape[1]]
    plane = rng.integers(0, 400, shape)
    for y, x in zip(rng.integers(radius + 1, shape[0] - radius - 1, count),
                    rng.integers(radius + 1, shape[1] - radius - 1, count)):
        plane[(ys - y) ** 2 + (xs - x) ** 2 <= radius * radius] = value
    return plane.astype(numpy.uint16)


class PlaneTest(unittest.TestCase):
    """Channels, z planes and time points chosen in stacks, passed on to isletrix-count."""

    @classmethod
    def setUpClass(cls):
        import numpy
        import tifffile
        cls.folder = tempfile.TemporaryDirectory()
        d = cls.folder.name
        shape = (48, 64)
        cls.channels = os.path.join(d, "channels.ome.tif")  # named channels as pages
        tifffile.imwrite(cls.channels, numpy.stack([nuclei(shape, s, 3 + s) for s in range(4)]),
                         metadata={"axes": "CYX", "Channel": {"Name": ["Phase", "DAPI", "GFP", "Cy5"]}})
        cls.hyper = os.path.join(d, "hyper.tif")  # 2 time points, 3 z planes, 2 channels
        tifffile.imwrite(cls.hyper, numpy.stack([numpy.stack([numpy.stack([nuclei(shape, 100 + 10 * t + 3 * z + c, 2 + z)
                                                                           for c in range(2)]) for z in range(3)])
                                                 for t in range(2)]), imagej=True, metadata={"axes": "TZCYX"})
        cls.zstack = os.path.join(d, "z stack, named.ome.tif")  # a name the CSV quotes
        tifffile.imwrite(cls.zstack, numpy.stack([numpy.stack([nuclei(shape, 200 + 2 * z + c, 4 + z) for c in range(2)])
                                                  for z in range(3)]), metadata={"axes": "ZCYX"})
        cls.grey = os.path.join(d, "grey.tif")
        tifffile.imwrite(cls.grey, nuclei(shape, 7, 5))
        cls.missing = os.path.join(d, "missing.tif")

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def check(self, options, pictures, chunk_size, refused, notes):
        """The batch's rows against isletrix-count's, the pictures refused for lacking the plane (with these
        words in their error) and the notes said on standard error."""
        done = run(WORKERS + ["--chunk", chunk_size] + options + ["--"] + pictures)
        header, rows = parse(done.stdout)
        self.assertEqual(header, header_of(options))
        self.assertEqual(rows, reference(options, pictures))
        failing = [p for p in pictures if p in refused or p == self.missing]
        self.assertEqual([row[0] for row in rows if row[-1]], failing)
        for row in rows:
            if row[0] in refused:
                self.assertIn(refused[row[0]], row[-1])
        self.assertEqual(done.returncode, 2 if refused else 1 if self.missing in pictures else 0, done.stderr)
        self.assertEqual(done.stderr.splitlines(), ["isletrix-batch: " + note for note in notes])
        return rows

    def test_a_plane_asked_for_is_counted_or_its_row_says_what_the_picture_has(self):
        for size in ("1", "3"):
            with self.subTest(chunk=size):
                rows = self.check(["--threshold", "1000", "--channel", "2", "--z", "max"],
                                  [self.channels, self.hyper, self.grey, self.zstack, self.missing, self.channels],
                                  size, {self.grey: "grey.tif: no channel 2 (channels: 1)"},
                                  [self.hyper + ": counting time 1 of 2"])
                planes = {row[0]: row[-3:-1] for row in rows if not row[-1]}
                self.assertEqual(planes, {p: ["2", "max"] for p in (self.channels, self.hyper, self.zstack)})

    def test_names_and_time_points(self):
        self.check(["--threshold", "1000", "--channel", "dapi", "--time", "2"],
                   [self.hyper, self.channels, self.zstack], "2",
                   {self.hyper: "no channel named 'dapi' (channels: 1, 2)",
                    self.channels: "no time point 2 (the stack has 1 time point)",
                    self.zstack: "no channel named 'dapi'"}, [])

    def test_the_first_plane_unasked_is_said_on_standard_error(self):
        pictures = [self.channels, self.grey, self.hyper, self.zstack]
        self.check(["--threshold", "1000"], pictures, "2", {},
                   [self.channels + ": counting channel 1 of 4 (Phase)",
                    self.hyper + ": counting channel 1 of 2, z 1 of 3, time 1 of 2",
                    self.zstack + ": counting channel 1 of 2, z 1 of 3"])
        # A raw page of the hyperstack is one plane: nothing to say.
        self.check(["--threshold", "1000", "--page", "4"], [self.hyper], "1", {}, [])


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
        results, refusal, _, _ = chunk.count_chunk(crash, [], self.pictures[:3])
        self.assertIsNone(refusal)
        self.assertEqual(results[0][0], tuple(reference([], self.pictures[:1])[0][1:-1]))
        for fields, error in results[1:]:
            self.assertIsNone(fields)
            self.assertIn("stopped by SIGSEGV", error)

    def test_refused_options_are_bad_usage(self):
        results, refusal, _, _ = chunk.count_chunk(COUNT, ["--bogus"], self.pictures[:2])
        self.assertEqual(refusal, "unknown option --bogus")
        self.assertEqual(len(results), 2)

    def test_notes_and_planes_lacking_go_to_their_pictures(self):
        # As isletrix-count --csv --channel 2 prints them: a note before a
        # picture's row, or before its error when it fails after the read.
        said = self.fake("planes.sh", """printf 'file,cells,left_out,total_area,mean_area,median_area,area_fraction,channel\\n'
printf 'a,1,0,5,5.000,5.000,0.1,2\\nc,2,0,9,4.500,4.500,0.2,2\\n'
printf 'isletrix-count: a: counting z 1 of 3\\nisletrix-count: b: no channel 2 (channels: 1)\\n' >&2
printf 'isletrix-count: c: counting z 1 of 3\\nisletrix-count: d: counting z 1 of 3\\n' >&2
printf 'isletrix-count: d: not enough memory\\n' >&2
exit 2
""")
        results, refusal, notes, lacked = chunk.count_chunk(said, ["--channel", "2"], ["a", "b", "c", "d"])
        self.assertIsNone(refusal)
        self.assertTrue(lacked)
        self.assertEqual(results, [(("1", "0", "5", "5.000", "5.000", "0.1", "2"), ""),
                                   (None, "b: no channel 2 (channels: 1)"),
                                   (("2", "0", "9", "4.500", "4.500", "0.2", "2"), ""),
                                   (None, "d: not enough memory")])
        self.assertEqual(notes, ["a: counting z 1 of 3", "c: counting z 1 of 3", "d: counting z 1 of 3"])

    def test_output_that_is_not_the_count_fails_the_chunk(self):
        echo = self.fake("echo.sh", 'echo hello; echo trouble >&2\n')
        results, _, _, _ = chunk.count_chunk(echo, [], self.pictures[:2])
        self.assertEqual([fields for fields, _ in results], [None, None])
        self.assertIn("trouble", results[0][1])


def profiling(dask_worker=None):
    """Whether this process samples its threads' stacks, as Dask's profiler does."""
    import threading
    sampling = any(thread.name == "Profile" for thread in threading.enumerate())
    return sampling or (dask_worker is not None and "profile" in dask_worker.periodic_callbacks)


class ClusterTest(unittest.TestCase):
    def test_the_local_cluster_runs_no_profiler(self):
        # Its stack sampling can deadlock a worker for good (CPython issue
        # 106883), and with it the batch.
        with cluster.connect(None, 2) as client:
            workers = client.run(profiling)
            here = profiling()  # the scheduler's and the nannies' process
        self.assertEqual(len(workers), 2)
        self.assertEqual(list(workers.values()), [False, False])
        self.assertFalse(here)

    def test_workers_keep_quiet_about_being_forgotten_at_the_close(self):
        # Logged by a worker whose heartbeat the scheduler answers just after
        # forgetting it for the close: noise on the batch's standard error.
        def log():
            worker = logging.getLogger("distributed.worker")
            worker.error("Scheduler was unaware of this worker 'tcp://127.0.0.1:1'. Shutting down.")
            worker.error("an error that still shows")

        # The workers' standard error is this process's, taken to a file while they live.
        with tempfile.TemporaryFile() as log_file:
            kept = os.dup(2)
            os.dup2(log_file.fileno(), 2)
            try:
                with cluster.connect(None, 1) as client:
                    client.run(log)
            finally:
                os.dup2(kept, 2)
                os.close(kept)
            log_file.seek(0)
            logged = log_file.read().decode()
        self.assertIn("an error that still shows", logged)
        self.assertNotIn("unaware", logged)


class UsageTest(unittest.TestCase):
    def test_bad_usage_exits_2_before_any_cluster(self):
        with tempfile.TemporaryDirectory() as d, socket.socket() as scheduler:
            listed = os.path.join(d, "list.txt")
            open(listed, "w").close()
            out = os.path.join(d, "out.csv")
            # A scheduler that sees any try to reach it, and the temporary
            # folder where a local cluster's workers would make their space.
            scheduler.bind(("127.0.0.1", 0))
            scheduler.listen()
            address = "tcp://127.0.0.1:%d" % scheduler.getsockname()[1]
            spaces = os.path.join(d, "tmp")
            os.mkdir(spaces)
            env = dict(os.environ, DASK_TEMPORARY_DIRECTORY=spaces)
            cases = [
                [],
                ["--workers", "0", "a.bmp"],
                ["--workers", "two", "a.bmp"],
                ["--scheduler", address, "--workers", "2", "a.bmp"],
                ["--scheduler", address, "--chunk", "0", "a.bmp"],
                ["--scheduler", address, "--list", listed],
                ["--chunk", "0", "a.bmp"],
                ["--threshold", "65536", "a.bmp"],
                ["--cells", "dark", "a.bmp"],
                ["--channel", "0", "--threshold", "auto", "a.bmp"],
                ["--channel", "", "a.bmp"],
                ["--channel", "green", "a.bmp"],
                ["--z", "0", "a.bmp"],
                ["--z", "maximum", "a.bmp"],
                ["--time", "0", "a.bmp"],
                ["--time", "max", "a.bmp"],
                ["--page", "2", "--z", "1", "a.bmp"],
                ["--time", "2", "--page", "1", "a.bmp"],
                ["--min-area", "5", "--max-area", "2", "a.bmp"],
                ["--smallest-cell", "5", "a.bmp"],
                ["--split", "--smallest-cell", "0", "a.bmp"],
                ["--split", "intensity", "a.bmp"],
                ["--split=sideways", "a.bmp"],
                ["--stain", "hematoxylin", "a.bmp"],
                ["--threshold", "auto", "--stain", "purple", "a.bmp"],
                ["--threshold", "auto", "--stain", "dab", "--channel", "red", "a.bmp"],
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
                ["--tile", "0", "a.bmp"],
                ["--tile", "64", "--split", "a.bmp"],
                ["--tile", "64", "--threshold", "auto", "--diameter", "20", "a.bmp"],
                ["--tile", "64", "--chunk", "2", "a.bmp"],
                ["--out"],
            ]
            for args in cases:
                with self.subTest(args=args):
                    done = run(args + (["--out", out] if args and args[-1] != "--out" else []), env=env)
                    self.assertEqual(done.returncode, 2, done.stderr)
                    self.assertTrue(done.stderr.startswith("isletrix-batch: "), done.stderr)
                    self.assertEqual(done.stdout, "")
                    self.assertFalse(os.path.exists(out))
                    self.assertEqual(os.listdir(spaces), [])
                    self.assertEqual(select.select([scheduler], [], [], 0)[0], [], "the scheduler was called")
            # A good command line does start a cluster, which leaves its trace there.
            done = run(["--workers", "1", "--out", out, os.path.join(SAMPLES, "grid.bmp")], env=env)
            self.assertEqual(done.returncode, 0, done.stderr)
            self.assertNotEqual(os.listdir(spaces), [])


# The gated count program: it tells the runs fifo its pid, its worker's pid
# (its parent) and its picture (the last argument, with chunks of one), then
# waits for the gate fifo to give it a byte or to lose its last writer, the
# test, and only then becomes isletrix-count.
GATED_COUNT = """
import fcntl, os, sys
runs = os.open(RUNS, os.O_WRONLY | os.O_NONBLOCK)
os.write(runs, b"%d %d " % (os.getpid(), os.getppid()) + os.fsencode(sys.argv[-1]) + b"\\n")
# Opened without waiting for a writer (none is left once the gate is open),
# then read waiting.
gate = os.open(GATE, os.O_RDONLY | os.O_NONBLOCK)
fcntl.fcntl(gate, fcntl.F_SETFL, 0)
os.read(gate, 1)
os.execv(COUNT, [COUNT] + sys.argv[1:])
"""


class Run:
    """One run of the gated count program: its pid, its worker's pid and its picture."""

    def __init__(self, line):
        pid, worker, picture = line.split(b" ", 2)
        self.pid, self.worker, self.picture = int(pid), int(worker), os.fsdecode(picture)


class Gate:
    """The runs of the gated count program in one batch, held at the gate until it opens."""

    def __init__(self, runs, gate):
        for fifo in (runs, gate):
            if os.path.exists(fifo):
                os.unlink(fifo)
            os.mkfifo(fifo)
        # Both held open for reading and writing: a run's line always has a
        # reader and the gate a writer, so it stays shut until closed here.
        self.runs = os.open(runs, os.O_RDWR | os.O_NONBLOCK)
        self.gate = os.open(gate, os.O_RDWR)
        self.seen = []
        self.unread = b""

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.open()
        os.close(self.runs)

    def open(self):
        """Lets every run at the gate, and every later one, go on to the count."""
        if self.gate is not None:
            os.close(self.gate)
            self.gate = None

    def _read(self):
        try:
            self.unread += os.read(self.runs, 1 << 16)
        except BlockingIOError:
            return False
        *lines, self.unread = self.unread.split(b"\n")
        self.seen += [Run(line) for line in lines]
        return True

    def wait(self, driver, count):
        """The first count runs of the batch driver, once that many have come to the gate."""
        deadline = time.monotonic() + CEILING
        driver_end = os.pidfd_open(driver.pid)
        try:
            while len(self.seen) < count:
                ready, _, _ = select.select([self.runs, driver_end], [], [], max(0, deadline - time.monotonic()))
                if self.runs in ready:
                    self._read()
                elif ready:
                    _, err = driver.communicate()
                    raise AssertionError("the batch ended (status %d) with %d of %d runs at the gate: %s"
                                         % (driver.returncode, len(self.seen), count, err))
                else:
                    raise AssertionError("%d of %d runs at the gate after %d s" % (len(self.seen), count, CEILING))
        finally:
            os.close(driver_end)
        return self.seen[:count]

    def runs_so_far(self):
        """The pictures of every run that came to the gate, in the order they came."""
        while self._read():
            pass
        return [run.picture for run in self.seen]


def kill_a_worker_at_the_gate(test, driver, gate):
    """Once two workers each have a count waiting at the gate, kills one of
    them; its count must end with it. Returns the killed run."""
    killed, other = gate.wait(driver, 2)
    test.assertNotEqual(killed.worker, other.worker)
    test.assertIn(killed.worker, session(driver.pid))
    its_count = os.pidfd_open(killed.pid)
    try:
        os.kill(killed.worker, signal.SIGKILL)
        # The count ends with its worker, before the gate would let it go on.
        ended, _, _ = select.select([its_count], [], [], CEILING)
        test.assertEqual(ended, [its_count], "the count outlived its worker")
    finally:
        os.close(its_count)
    return killed


class GatedCount(Pictures):
    """isletrix-batch with the gated count program, so that a run caught midway stays there until let go."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.fifos = os.path.join(cls.folder.name, "runs"), os.path.join(cls.folder.name, "gate")
        cls.gated = os.path.join(cls.folder.name, "gated-count")
        with open(cls.gated, "w") as f:
            f.write("#!/usr/bin/python3\nRUNS, GATE, COUNT = %r, %r, %r\n" % (*cls.fifos, COUNT) + GATED_COUNT)
        os.chmod(cls.gated, 0o755)

    def start(self, args):
        driver = start([*WORKERS, "--count-program", self.gated, "--chunk", "1", *args])
        self.addCleanup(self.end, driver)
        return driver

    @staticmethod
    def end(driver):
        """Ends a batch a failed check left running, with every process it started."""
        if driver.poll() is None:  # not reaped: its pid is still its own
            os.killpg(driver.pid, signal.SIGKILL)
            driver.communicate()

    def test_a_killed_worker_loses_no_row_and_repeats_none(self):
        pictures = self.pictures[:12]
        with Gate(*self.fifos) as gate:
            driver = self.start(["--"] + pictures)
            # Each worker has a chunk whose count waits at the gate, and none
            # has finished one: the chunk of the worker killed is the only one
            # that has to run again.
            killed = kill_a_worker_at_the_gate(self, driver, gate)
            gate.open()
            done = finish(driver)
            runs = gate.runs_so_far()
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(parse(done.stdout)[1], reference([], pictures))
        # Every chunk ran once, and the killed worker's chunk once more elsewhere.
        self.assertEqual(sorted(runs), sorted(pictures + [killed.picture]))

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

    def test_ctrl_c_leaves_no_output_and_no_process(self):
        out = os.path.join(self.folder.name, "kept.csv")
        for whole_group in (False, True):
            with self.subTest(whole_group=whole_group), Gate(*self.fifos) as gate:
                with open(out, "w") as f:
                    f.write("earlier\n")
                driver = self.start(["--out", out, "--"] + self.pictures)
                # Both workers are midway through a chunk whose count waits at
                # the gate, which stays shut: the counts must end with the batch.
                gate.wait(driver, 2)
                if whole_group:  # as a terminal's Ctrl+C does
                    os.killpg(driver.pid, signal.SIGINT)
                else:
                    driver.send_signal(signal.SIGINT)
                done = finish(driver)  # and no process of its session left
                self.assertEqual(done.returncode, 128 + signal.SIGINT, done.stderr)
                self.assertNotIn("Traceback", done.stderr)
                self.assertIn("isletrix-batch: stopped; nothing written\n", done.stderr)
                with open(out) as f:
                    self.assertEqual(f.read(), "earlier\n")
                self.assertEqual([f for f in os.listdir(self.folder.name) if f.startswith(".kept.csv")], [])


if __name__ == "__main__":
    unittest.main()
