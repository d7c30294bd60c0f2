"""The batch's CSV, written whole or not at all."""

import csv
import io
import os
import stat
import sys
import tempfile

from .chunk import csv_header


class OutputError(Exception):
    """The CSV could not be written."""


def csv_text(pictures, results, options=()):
    """The CSV of pictures and their (fields, error) results, rows in the same order, with the columns
    isletrix-count gives for its options."""
    text = io.StringIO()
    writer = csv.writer(text, lineterminator="\n")
    header = csv_header(options)
    writer.writerow(header + ("error",))
    empty = ("",) * (len(header) - 1)
    for picture, (fields, error) in zip(pictures, results):
        writer.writerow((picture, *(fields or empty), error))
    return text.getvalue()


def check_target(target):
    """Fails before the count, rather than after it, when target cannot be written."""
    if target == "-":
        return
    folder = os.path.dirname(os.path.realpath(target))
    if not os.path.isdir(folder):
        raise OutputError("%s: no folder %s" % (target, folder))
    if not os.access(folder, os.W_OK | os.X_OK):
        raise OutputError("%s: cannot write in %s" % (target, folder))
    if os.path.isdir(target):
        raise OutputError("%s: is a folder" % target)


def write(text, target):
    """Writes text to target ('-': standard output) in one piece.

    A file is written beside the target under a temporary name and renamed
    over it at the end, so an interruption leaves either the old file or the
    whole new one.
    """
    data = text.encode("utf-8", "surrogateescape")
    if target == "-":
        sys.stdout.flush()
        sys.stdout.buffer.write(data)
        sys.stdout.buffer.flush()
        return
    final = os.path.realpath(target)  # a link keeps pointing at the new file
    try:
        status = os.stat(final)
        if not stat.S_ISREG(status.st_mode):
            # A device or a pipe (/dev/null, a fifo) is written as it is, never replaced.
            with open(final, "wb") as out:
                out.write(data)
            return
        mode = status.st_mode & 0o7777
    except FileNotFoundError:
        umask = os.umask(0)
        os.umask(umask)
        mode = 0o666 & ~umask
    except OSError as error:
        raise OutputError("%s: %s" % (target, error.strerror)) from None
    fd = None
    temporary = None
    try:
        fd, temporary = tempfile.mkstemp(dir=os.path.dirname(final), prefix="." + os.path.basename(final) + ".")
        with os.fdopen(fd, "wb") as out:
            fd = None
            out.write(data)
            out.flush()
            os.fchmod(out.fileno(), mode)
            os.fsync(out.fileno())
        os.replace(temporary, final)
        temporary = None
    except OSError as error:
        raise OutputError("%s: %s" % (target, error.strerror or error)) from None
    finally:
        if fd is not None:
            os.close(fd)
        if temporary is not None:
            try:
                os.unlink(temporary)
            except OSError:
                pass
