#!/usr/bin/python3
"""isletrix-batch --tile, and the steps of isletrix-count it runs apart, checked against isletrix-count --csv
on the whole picture.

Run by ctest with the same environment as batch_test.py, whose helpers it uses.
"""

import os
import signal
import subprocess
import sys
import tempfile
import unittest

import numpy
import tifffile
from PIL import Image
from scipy import ndimage

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from batch_test import (  # noqa: E402
    COUNT, WORKERS, Gate, finish, header_of, kill_a_worker_at_the_gate, parse, reference, run, start)
from isletrix_batch import chunk, cluster  # noqa: E402

# Pictures several tiles tall and wide, at sides that do not divide them.
SHAPE = (700, 530)


def discs(shape, seed, count, low, high, background=(0, 1), radius=(2, 20)):
    """Discs of values in [low, high) on a noisy background in [background), many across any seam."""
    rng = numpy.random.default_rng(seed)
    ys, xs = numpy.ogrid[:shape[0], :shape[1]]
    plane = rng.integers(*background, shape)
    for y, x, r in zip(rng.integers(0, shape[0], count), rng.integers(0, shape[1], count),
                       rng.integers(*radius, count)):
        plane[(ys - y) ** 2 + (xs - x) ** 2 <= r * r] = rng.integers(low, high)
    return plane


def components(white):
    """The cells of a black and white picture by scipy: its 4-connected white regions once framed in black."""
    framed = white.copy()
    framed[[0, -1], :] = False
    framed[:, [0, -1]] = False
    return ndimage.label(framed)[1]


class TiledPictures(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory()
        d = cls.folder.name
        cls.white = discs(SHAPE, 1, 260, 1, 2) == 1
        cls.binary = os.path.join(d, "binary.png")
        Image.fromarray(numpy.where(cls.white, 255, 0).astype(numpy.uint8)).convert("RGB").save(cls.binary)
        cls.grey16 = os.path.join(d, "grey16.tif")
        tifffile.imwrite(cls.grey16, discs(SHAPE, 2, 300, 2000, 4000, (0, 400)).astype(numpy.uint16))
        # Dark cells on a bright background.
        cls.grey8 = os.path.join(d, "grey 8, dark.png")
        Image.fromarray(discs(SHAPE, 3, 250, 10, 60, (150, 255)).astype(numpy.uint8)).save(cls.grey8)
        cls.channels = os.path.join(d, "channels.ome.tif")
        tifffile.imwrite(cls.channels, numpy.stack([discs((300, 400), 10 + c, 80, 2000, 4000, (0, 400))
                                                    for c in range(3)]).astype(numpy.uint16),
                         metadata={"axes": "CYX", "Channel": {"Name": ["Phase", "DAPI", "GFP"]}})
        # Z planes of two channels, the maximum over z taken tile by tile.
        cls.zstack = os.path.join(d, "zstack.ome.tif")
        tifffile.imwrite(cls.zstack, numpy.stack([numpy.stack([discs((260, 330), 20 + 2 * z + c, 60, 2000, 4000,
                                                                     (0, 400)) for c in range(2)])
                                                  for z in range(3)]).astype(numpy.uint16),
                         metadata={"axes": "ZCYX"})
        # Brightfield: purple nuclei on pink, told apart by the stain.
        cls.he = os.path.join(d, "he.tif")
        stained = discs((270, 310), 40, 70, 60, 100, (0, 12)) / 100.0
        pink, purple = numpy.array([236, 178, 206]), numpy.array([105, 70, 160])
        tifffile.imwrite(cls.he, (pink * (1 - stained[..., None]) + purple * stained[..., None]).astype(numpy.uint8),
                         photometric="rgb")
        cls.missing = os.path.join(d, "missing.tif")

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()


class TiledRowsTest(TiledPictures):
    def test_rows_equal_the_whole_pictures_count(self):
        cases = [
            # options, tile side, pictures, pictures lacking the plane asked for
            ([], 61, [self.binary, self.grey8, self.missing], []),
            (["--threshold", "auto"], 256, [self.grey16, self.binary, self.channels], []),
            (["--threshold", "auto", "--cells", "dark", "--min-area", "40", "--exclude-edges"], 61,
             [self.grey8, self.grey16], []),
            # A channel by name: the row's channel column is its number.
            (["--threshold", "otsu", "--channel", "dapi"], 61, [self.channels, self.grey16], [self.grey16]),
            (["--threshold", "auto", "--channel", "2", "--z", "max"], 61, [self.zstack], []),
            # A fixed level: no round of histograms.
            (["--threshold", "1500", "--max-area", "900"], 100, [self.grey16], []),
            # A stain's amount, its level from the tiles' histograms of it.
            (["--threshold", "auto", "--stain", "hematoxylin"], 61, [self.he], []),
        ]
        for options, tile, pictures, lacking in cases:
            with self.subTest(options=options, tile=tile):
                done = run(WORKERS + ["--tile", str(tile)] + options + ["--"] + pictures)
                header, rows = parse(done.stdout)
                self.assertEqual(header, header_of(options))
                self.assertEqual(rows, reference(options + ["--tile", str(tile)], pictures))
                whole = reference(options, pictures)
                counted = [row for row in rows if not row[-1]]
                self.assertEqual(counted, [row for row in whole if row[0] in [r[0] for r in counted]])
                self.assertEqual([row[0] for row in rows if row[-1]], lacking + [p for p in pictures
                                                                                 if p == self.missing])
                status = 2 if lacking else 1 if self.missing in pictures else 0
                self.assertEqual(done.returncode, status, done.stderr)
                # The note on the plane counted unasked comes from the join, once.
                notes = [line for line in done.stderr.splitlines() if ": counting " in line]
                self.assertEqual(notes, ["isletrix-batch: %s: counting channel 1 of 3 (Phase)" % self.channels]
                                 if self.channels in pictures and "--channel" not in options else [])
        # And the binary picture's count is scipy's.
        row = reference([], [self.binary])[0]
        self.assertEqual(int(row[1]), components(self.white))

    def test_a_picture_whose_later_rows_cannot_be_read_is_an_error_row(self):
        # Its first runs are counted, its last fail: the rest of its tasks
        # are dropped and the other pictures go on.
        cut = os.path.join(self.folder.name, "cut.tif")
        tifffile.imwrite(cut, discs((1200, 900), 4, 200, 2000, 4000, (0, 400)).astype(numpy.uint16),
                         rowsperstrip=16)
        with open(cut, "r+b") as f:
            f.truncate(os.path.getsize(cut) // 2)
        options = ["--threshold", "auto"]
        done = run(WORKERS + ["--tile", "100"] + options + ["--", self.grey16, cut, self.binary])
        self.assertEqual(done.returncode, 1, done.stderr)
        rows = parse(done.stdout)[1]
        self.assertEqual([row[0] for row in rows], [self.grey16, cut, self.binary])
        self.assertEqual(rows[1][1:-1], [""] * 6)
        self.assertRegex(rows[1][-1], "^%s: strip of rows [0-9]+ to [0-9]+ cannot be read" % cut)
        self.assertEqual([rows[0], rows[2]], reference(options, [self.grey16, self.binary]))

    def test_runs_cover_every_tile_row_once(self):
        for rows, runs in [(1, 6), (5, 6), (12, 6), (13, 4), (700, 3)]:
            cut = cluster.runs_of(rows, runs)
            self.assertEqual(len(cut), min(rows, runs))
            self.assertEqual([r for first, length in cut for r in range(first, first + length)], list(range(rows)))
            self.assertTrue(all(length >= 1 for _, length in cut))

    def test_a_runs_count_is_a_summary_not_its_pixels(self):
        # Mostly black: a few discs in a picture of six million pixels.
        picture = os.path.join(self.folder.name, "sparse.png")
        plane = discs((3000, 2000), 5, 40, 1, 2, radius=(5, 30)) == 1
        Image.fromarray(numpy.where(plane, 255, 0).astype(numpy.uint8)).save(picture)
        options = ["--tile", "256"]
        rows, error, _, _ = chunk.tile_rows(COUNT, options, picture)
        self.assertIsNone(error)
        self.assertEqual(rows, 12)
        parts = []
        for first, length in cluster.runs_of(rows, 3):
            part, error, _, _ = chunk.tile_count(COUNT, options, picture, first, length)
            self.assertIsNone(error)
            # Its cells and the tiles' seams: a twentieth of the run's
            # 8-bit pixels at this tile side, where a mask or labels would
            # be as many bytes as pixels or more.
            pixels = min(length * 256, plane.shape[0] - first * 256) * plane.shape[1]
            self.assertLess(len(part), pixels // 12)
            parts.append(part)
        # What comes back is all the join needs.
        fields, notes, _ = cluster._join(COUNT, options, picture, parts)
        self.assertEqual([picture, *fields[0], fields[1]], reference([], [picture])[0])
        self.assertEqual(int(fields[0][0]), components(plane))


# Only the runs' counts wait at the gate (see batch_test.GATED_COUNT): the
# runs line names the run of tile rows in place of the picture.
GATED_TILE_COUNT = """
import fcntl, os, sys
if "--tile-count" in sys.argv:
    runs = os.open(RUNS, os.O_WRONLY | os.O_NONBLOCK)
    os.write(runs, b"%d %d " % (os.getpid(), os.getppid()) + os.fsencode(sys.argv[sys.argv.index("--tile-count") + 1])
             + b"\\n")
    gate = os.open(GATE, os.O_RDONLY | os.O_NONBLOCK)
    fcntl.fcntl(gate, fcntl.F_SETFL, 0)
    os.read(gate, 1)
os.execv(COUNT, [COUNT] + sys.argv[1:])
"""


class KilledWorkerTest(TiledPictures):
    def test_a_worker_killed_mid_count_changes_nothing(self):
        fifos = os.path.join(self.folder.name, "runs"), os.path.join(self.folder.name, "gate")
        gated = os.path.join(self.folder.name, "gated-count")
        with open(gated, "w") as f:
            f.write("#!/usr/bin/python3\nRUNS, GATE, COUNT = %r, %r, %r\n" % (*fifos, COUNT) + GATED_TILE_COUNT)
        os.chmod(gated, 0o755)
        options = ["--threshold", "auto", "--min-area", "20"]
        with Gate(*fifos) as gate:
            driver = start(WORKERS + ["--count-program", gated, "--tile", "61"] + options + ["--", self.grey16])
            try:
                # Both workers are midway through a run's count, after the
                # round of histograms: the killed one's run alone goes again.
                killed = kill_a_worker_at_the_gate(self, driver, gate)
                gate.open()
                done = finish(driver)
            finally:
                if driver.poll() is None:
                    os.killpg(driver.pid, signal.SIGKILL)
                    driver.communicate()
            runs = gate.runs_so_far()
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(parse(done.stdout)[1], reference(options, [self.grey16]))
        expected = ["%d:%d" % run for run in cluster.runs_of(12, 2 * cluster.RUNS_PER_WORKER)]
        self.assertEqual(sorted(runs), sorted(expected + [killed.picture]))


class StepErrorsTest(TiledPictures):
    """The steps' own errors: bad usage exits 2, a file that is not what it should be 1."""

    def step(self, *args, stdin=b""):
        return subprocess.run([COUNT, *args], input=stdin, capture_output=True)

    def test_errors(self):
        d = self.folder.name
        tile = ["--tile", "61"]
        histogram = self.step("--threshold", "auto", *tile, "--tile-histogram", "0:12", self.grey16).stdout
        levels = os.path.join(d, "levels")
        with open(levels, "wb") as f:
            f.write(histogram)
        parts = {}
        for run in ("0:5", "5:7", "5:4", "9:3"):
            parts[run] = os.path.join(d, "part-" + run.replace(":", "-"))
            with open(parts[run], "wb") as f:
                f.write(self.step("--threshold", "auto", *tile, "--tile-count", run, "--tile-levels", levels,
                                  self.grey16).stdout)
        truncated = os.path.join(d, "truncated")
        with open(parts["0:5"], "rb") as f, open(truncated, "wb") as out:
            out.write(f.read()[:-3])
        other_side = os.path.join(d, "other-side")
        with open(other_side, "wb") as f:
            f.write(self.step("--threshold", "auto", "--tile", "64", "--tile-count", "0:11", "--tile-levels", levels,
                              self.grey16).stdout)

        def join(*names):
            return ("--csv", "--threshold", "auto", *tile, "--tile-join", *names, "--", self.grey16)

        cases = [
            # arguments, status, words of the message
            ((*tile, "--tile-count", "4", self.binary), 2, "needs FIRST:ROWS"),
            ((*tile, "--tile-count", "1:0", self.binary), 2, "needs FIRST:ROWS"),
            ((*tile, "--tile-count", "-1:2", self.binary), 2, "needs FIRST:ROWS"),
            ((*tile, "--tile-count", "1:2:3", self.binary), 2, "needs FIRST:ROWS"),
            ((*tile, "--tile-count", "10:3", self.binary), 2, "tile rows 10 to 12: the picture has 12 tile rows"),
            (("--tile-count", "0:1", self.binary), 2, "--tile-count needs --tile"),
            (("--threshold", "9", *tile, "--tile-histogram", "0:1", self.grey16), 2, "needs an automatic"),
            (("--threshold", "auto", *tile, "--tile-count", "0:1", self.grey16), 2, "needs --tile-levels"),
            ((*tile, "--tile-join", parts["0:5"], "--", self.grey16), 2, "--tile-join needs --csv"),
            ((*tile, "--tile-rows", "--tile-count", "0:1", self.grey16), 2, "one at a time"),
            (("--threshold", "auto", *tile, "--tile-count", "0:1", "--tile-levels", self.grey16, self.grey16), 1,
             "not a histogram of the 65536 levels"),
            (join(parts["0:5"], levels), 1, "levels: not a whole count of tile rows"),
            (join(parts["0:5"], truncated), 1, "truncated: not a whole count of tile rows"),
            (join(parts["0:5"], parts["9:3"]), 1, "tile rows to join do not make up the picture"),
            (join(parts["0:5"], parts["5:7"], parts["9:3"]), 1, "tile rows to join do not make up the picture"),
            (join(other_side), 1, "counted in tiles of 64 pixels, not 61"),
            (join(parts["0:5"], os.path.join(d, "gone")), 1, "gone: cannot read"),
        ]
        for args, status, words in cases:
            with self.subTest(args=args):
                done = self.step(*args)
                self.assertEqual(done.returncode, status, done.stderr)
                self.assertIn(words, done.stderr.decode())
                self.assertTrue(done.stderr.startswith(b"isletrix-count: "), done.stderr)
                if "--csv" in args:  # as --csv prints a picture that failed: the header alone
                    self.assertEqual(done.stdout.decode(), ",".join(header_of([])[:-1]) + "\n")
        # The runs that do make it up, in any order, and the levels from standard input.
        part = self.step("--threshold", "auto", *tile, "--tile-count", "5:4", "--tile-levels", "-", self.grey16,
                         stdin=histogram).stdout
        with open(parts["5:4"], "rb") as f:
            self.assertEqual(part, f.read())
        done = self.step(*join(parts["9:3"], parts["0:5"], parts["5:4"]))
        whole = self.step("--csv", "--threshold", "auto", self.grey16)
        self.assertEqual((done.returncode, done.stdout), (0, whole.stdout), done.stderr)


if __name__ == "__main__":
    unittest.main()
