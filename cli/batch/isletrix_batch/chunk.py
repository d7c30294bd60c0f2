"""One chunk of pictures counted on a worker by a single isletrix-count --csv run.

This module is sent to the workers by value, so it imports the standard
library only. The task has no side effects: a chunk run again on another
worker, after its first worker died, gives the same rows.
"""

import array
import csv
import ctypes
import errno
import io
import os
import re
import signal
import subprocess
import sys

COUNT_COLUMNS = ("cells", "left_out", "total_area", "mean_area", "median_area", "area_fraction")
CSV_HEADER = ("file",) + COUNT_COLUMNS
# Columns a row has when an option asks for them: with --diameter the cell
# diameter used, with --channel, --z and --time the plane counted.
OPTIONAL_COLUMNS = (("--diameter", "diameter"), ("--channel", "channel"), ("--z", "z"), ("--time", "time"))


def csv_header(options):
    """isletrix-count's --csv header for these options."""
    return CSV_HEADER + tuple(column for option, column in OPTIONAL_COLUMNS if option in options)


# Failures to start the program that may pass: worth Dask's retry.
PASSING_ERRNOS = {errno.EAGAIN, errno.ENOMEM, errno.EMFILE, errno.ENFILE}

# Each error isletrix-count reports starts a line with this.
_MESSAGE_START = re.compile(r"(?:^|\n)isletrix-count: ")
# What isletrix-count says of a picture counted on its first channel, z
# plane or time point unasked, after its name: not an error.
_NOTE = ": counting "


def _decode(data):
    # File names are bytes; undecodable ones come back as they went in.
    return data.decode("utf-8", "surrogateescape")


def _die_with_caller():
    """A pre-exec hook: the count ends when the worker thread waiting for it dies."""
    try:
        prctl = ctypes.CDLL(None, use_errno=True).prctl
    except (OSError, AttributeError):
        return None
    pr_set_pdeathsig = 1
    return lambda: prctl(pr_set_pdeathsig, int(signal.SIGKILL), 0, 0, 0)


def _count_environment():
    # Dask sets this for its worker processes. It also turns off glibc's
    # adaptive mmap threshold, so that every picture's buffers would be mapped
    # and unmapped afresh: a count takes a third longer.
    environment = dict(os.environ)
    environment.pop("MALLOC_TRIM_THRESHOLD_", None)
    return environment


def _messages(stderr):
    """The error messages of a run, without the program's name, and any other text before them."""
    parts = _MESSAGE_START.split(stderr)
    other = parts[0].strip()
    return [m.rstrip("\n") for m in parts[1:]], other


def _rows(stdout, options):
    """The counted rows as (file, fields), or None when the output is not isletrix-count's."""
    reader = csv.reader(io.StringIO(stdout, newline=""))  # a quoted name may hold a line break
    header = tuple(next(reader, ()))
    if header != csv_header(options):
        return None
    rows = []
    for row in reader:
        if len(row) != len(header):
            return None
        rows.append((row[0], tuple(row[1:])))
    return rows


def _ending(program, returncode, other):
    """Why a run that ended early left its remaining pictures uncounted."""
    if returncode < 0:
        try:
            name = signal.Signals(-returncode).name
        except ValueError:
            name = "signal %d" % -returncode
        why = "%s was stopped by %s" % (program, name)
    else:
        why = "%s ended with status %d" % (program, returncode)
    return why + (": " + other if other else "") + ", before counting this picture"


def count_chunk(program, options, pictures):
    """Counts pictures with one run of program.

    Returns (results, usage, notes, lacked_plane): results holds one
    (fields, error) per picture in order, fields the count's columns (None
    when not counted) and error its message ('' when counted); usage is the
    program's complaint about the options when it refused them, else None;
    notes are what it said of pictures counted on their first channel, z
    plane or time point unasked ("FILE: counting channel 1 of 4"); lacked_plane
    whether a picture lacked the channel, z plane or time point asked for
    (its error says which).
    """
    command = [program, "--csv", *options, "--", *pictures]
    try:
        run = subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True, env=_count_environment(),
                             preexec_fn=_die_with_caller())
    except OSError as error:
        if error.errno in PASSING_ERRNOS:
            raise
        return [(None, "cannot run %s: %s" % (program, error.strerror or error))] * len(pictures), None, [], False
    messages, other = _messages(_decode(run.stderr))
    rows = _rows(_decode(run.stdout), options)
    # Status 2 is bad usage, or, with the rows printed, a picture without
    # the plane asked for.
    if run.returncode == 2 and rows is None:
        refusal = (messages or [other])[0].split("\n")[0]  # without the usage lines after it
        return [(None, "usage refused by " + program)] * len(pictures), refusal, [], False
    if rows is None:
        text = "%s did not print isletrix-count's CSV (status %d)" % (program, run.returncode)
        return [(None, text + (": " + other if other else ""))] * len(pictures), None, [], False

    # isletrix-count counts in the order given: a picture either has the next
    # row or, failing, the next message; a note on it comes before either.
    results = []
    notes = []
    next_row = next_message = 0
    for picture in pictures:
        if next_message < len(messages) and messages[next_message].startswith(picture + _NOTE):
            notes.append(messages[next_message])
            next_message += 1
        if next_row < len(rows) and rows[next_row][0] == picture:
            results.append((rows[next_row][1], ""))
            next_row += 1
        elif next_message < len(messages):
            results.append((None, messages[next_message]))
            next_message += 1
        elif run.returncode in (0, 1, 2):
            results.append((None, "%s: no row and no error from %s" % (picture, program)))
        else:
            results.append((None, _ending(program, run.returncode, other)))
    return results, None, notes, run.returncode == 2


# The steps of a picture counted in tiles (isletrix-count --tile N --tile-...),
# each a task of its own: a run of tile rows' histogram or count comes back
# as a summary of a few kilobytes, never the pixels. Each step is run again
# elsewhere as it stands when its worker dies.

def _run_step(program, options, step, picture, stdin=b""):
    """One step's output as (bytes, None, None, False), or (None, error, refusal, lacked_plane) as
    count_chunk gives them."""
    command = [program, *options, *step, "--", picture]
    try:
        run = subprocess.run(command, input=stdin, capture_output=True, env=_count_environment(),
                             preexec_fn=_die_with_caller())
    except OSError as error:
        if error.errno in PASSING_ERRNOS:
            raise
        return None, "cannot run %s: %s" % (program, error.strerror or error), None, False
    if run.returncode == 0:
        return run.stdout, None, None, False
    messages, other = _messages(_decode(run.stderr))
    first = (messages or [other])[0]
    # Bad usage is followed by the usage lines; a plane or run the picture
    # does not have is not.
    if run.returncode == 2 and "\nusage: " in first:
        return None, None, first.split("\n")[0], False
    if run.returncode in (1, 2) and messages:
        return None, messages[0], None, run.returncode == 2
    why = _ending(program, run.returncode, other).replace(", before counting this picture", "")
    return None, "%s: %s" % (picture, why), None, False


def tile_rows(program, options, picture):
    """The picture's number of tile rows, as (rows, error, refusal, lacked_plane)."""
    out, error, refusal, lacked = _run_step(program, options, ["--tile-rows"], picture)
    if out is None:
        return None, error, refusal, lacked
    text = _decode(out).strip()
    if not text.isdigit():
        return None, "%s: %s printed no number of tile rows" % (picture, program), None, False
    return int(text), None, None, False


def tile_histogram(program, options, picture, first, rows):
    """The histogram of a run of tile rows (raw little-endian 64-bit counts), as (bytes, error, refusal,
    lacked_plane)."""
    return _run_step(program, options, ["--tile-histogram", "%d:%d" % (first, rows)], picture)


def tile_count(program, options, picture, first, rows, levels=None):
    """The count of a run of tile rows, as (bytes, error, refusal, lacked_plane); levels is the summed
    histogram under an automatic threshold."""
    step = ["--tile-count", "%d:%d" % (first, rows)] + (["--tile-levels", "-"] if levels is not None else [])
    return _run_step(program, options, step, picture, levels or b"")


def sum_histograms(histograms):
    """The histograms of every run (as tile_histogram gives them) summed bin by bin, in the same form."""
    total = array.array("Q")
    for data in histograms:
        counts = array.array("Q")
        counts.frombytes(data)
        if sys.byteorder != "little":
            counts.byteswap()
        if len(counts) > len(total):
            total.extend([0] * (len(counts) - len(total)))
        for level, count in enumerate(counts):
            total[level] += count
    if sys.byteorder != "little":
        total.byteswap()
    return total.tobytes()
