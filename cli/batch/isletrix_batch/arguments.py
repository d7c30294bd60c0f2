"""The command line: the batch's own options and the count options passed on to each chunk."""

import argparse
import sys

INT64_MAX = 2**63 - 1
# Planes and time points are counted in ints.
MAX_STACK_INDEX = 1 << 24
# The channels of a colour picture by name: what a threshold compares.
COLOUR_WORDS = ("luma", "red", "green", "blue")

# What --split may seed on.
SPLIT_SEEDS = ("auto", "shape", "intensity")

# The global threshold methods isletrix-count takes by name.
METHODS = ("otsu", "li", "triangle", "isodata", "mean", "minimum", "yen", "huang", "intermodes", "moments",
           "percentile", "maxentropy", "renyientropy", "shanbhag", "minerror")


class Usage(Exception):
    """Bad usage: exit status 2."""


class _Parser(argparse.ArgumentParser):
    def error(self, message):
        raise Usage(message)


def _whole(low, high, what):
    def parse(text):
        if not (text.isascii() and text.isdigit() and low <= int(text) <= high):
            raise argparse.ArgumentTypeError("needs %s, not '%s'" % (what, text))
        return int(text)
    return parse


def _diameter(text):
    try:
        value = float(text)
    except ValueError:
        value = 0
    if not 1 <= value <= 1e6:
        raise argparse.ArgumentTypeError("needs a diameter in pixels from 1, not '%s'" % text)
    return text


def _pixels(text, least=0.0):
    """A size in pixels written in full, above 0 (and at least `least`), or None."""
    try:
        value = float(text)
    except ValueError:
        return None
    if text.strip() != text or text.lower() in ("inf", "nan") or not (value > 0 and least <= value <= 1e6):
        return None
    return value


def _cell_diameter(text):
    if text == "auto":
        return text
    smallest, dash, largest = text.partition("-")
    if not dash:
        ok = _pixels(text, 1) is not None
    else:
        low, high = _pixels(smallest, 1), _pixels(largest, 1)
        ok = low is not None and high is not None and low <= high
    if not ok:
        raise argparse.ArgumentTypeError("needs D, MIN-MAX (pixels, at least 1, MIN at most MAX) or 'auto', "
                                         "not '%s'" % text)
    return text


def _step(text):
    if text != "off" and _pixels(text) is None:
        raise argparse.ArgumentTypeError("needs a size in pixels above 0 or 'off', not '%s'" % text)
    return text


def _factor(text):
    if _pixels(text) is None:
        raise argparse.ArgumentTypeError("needs a number above 0, not '%s'" % text)
    return text


def _channel(text):
    if not text or not text.strip("0"):
        raise argparse.ArgumentTypeError("needs a channel's number from 1 or its name, or luma, red, green or blue, "
                                         "not '%s'" % text)
    return text


def _z(text):
    if text != "max":
        _whole(1, MAX_STACK_INDEX, "a z plane from 1 or 'max'")(text)
    return text


def _parser():
    parser = _Parser(
        prog="isletrix-batch", allow_abbrev=False,
        usage="isletrix-batch [--scheduler ADDRESS | --workers N] [--out counts.csv] [--chunk K | --tile N]\n"
              "                      [--count-program PATH] [isletrix-count options] PICTURES... | --list FILE",
        description="Counts the cells of many pictures with isletrix-count --csv on a Dask cluster "
                    "and writes one CSV, in the order the pictures were given, with an error column.",
        epilog="Exit status: 0 all counted, 1 a picture could not be counted (its row carries the error) "
               "or the output could not be written, 2 bad usage or, as with isletrix-count, a picture without "
               "the channel, z plane or time point asked for (its row carries the error), 130 stopped by Ctrl+C.")
    where = parser.add_mutually_exclusive_group()
    where.add_argument("--scheduler", metavar="ADDRESS",
                       help="use the Dask cluster of this scheduler (e.g. tcp://host:8786)")
    where.add_argument("--workers", metavar="N", type=_whole(1, 4096, "a number of workers from 1"),
                       help="start a local cluster of N worker processes (default: one per core)")
    parser.add_argument("--out", metavar="FILE", default="-",
                        help="write the CSV here, whole or not at all (default, or '-': standard output)")
    parser.add_argument("--chunk", metavar="K", type=_whole(1, 100000, "a chunk size from 1"),
                        help="pictures per isletrix-count run (default: several chunks per worker)")
    parser.add_argument("--count-program", metavar="PATH",
                        help="the isletrix-count the workers run (default: the one beside isletrix-batch "
                             "for a local cluster, else isletrix-count on the workers' PATH)")
    parser.add_argument("--list", metavar="FILE",
                        help="read the pictures from FILE, one a line ('-': standard input)")
    count = parser.add_argument_group("isletrix-count options, applied to each picture")
    count.add_argument("--threshold", metavar="auto|METHOD|LEVEL")
    count.add_argument("--threshold-factor", metavar="F", type=_factor)
    count.add_argument("--diameter", metavar="D|MIN-MAX|auto", type=_cell_diameter)
    count.add_argument("--background", metavar="R|off", type=_step)
    count.add_argument("--smooth", metavar="S|off", type=_step)
    count.add_argument("--holes", choices=("fill", "keep"))
    count.add_argument("--cells", choices=("bright", "dark"))
    count.add_argument("--channel", metavar="N|NAME|luma|red|green|blue", type=_channel)
    count.add_argument("--stain", choices=("hematoxylin", "eosin", "dab"))
    count.add_argument("--page", metavar="N", type=_whole(1, 65536, "a page number from 1"))
    count.add_argument("--z", metavar="N|max", type=_z)
    count.add_argument("--time", metavar="N", type=_whole(1, MAX_STACK_INDEX, "a time point from 1"))
    count.add_argument("--min-area", metavar="N", type=_whole(0, INT64_MAX, "a whole number of pixels"))
    count.add_argument("--max-area", metavar="N", type=_whole(0, INT64_MAX, "a whole number of pixels"))
    count.add_argument("--exclude-edges", action="store_true")
    count.add_argument("--split", nargs="?", const="auto", choices=SPLIT_SEEDS)
    count.add_argument("--smallest-cell", metavar="D", type=_diameter)
    count.add_argument("--tile", metavar="N", type=_whole(1, 65536, "a side in pixels from 1 to 65536"),
                       help="count each picture in tiles of N pixels a side, its runs of tile rows spread over "
                            "the workers: for pictures too large for one; the rows are --csv --tile N's")
    parser.add_argument("pictures", nargs="*", metavar="PICTURES", help=argparse.SUPPRESS)
    return parser


def _count_options(args):
    """The options isletrix-count gets, checked as it checks them."""
    level = args.threshold is not None and args.threshold != "auto" and args.threshold not in METHODS
    if level:
        if not (args.threshold.isascii() and args.threshold.isdigit() and int(args.threshold) <= 65535):
            raise Usage("--threshold needs 'auto', a method (%s) or a whole number from 0 to 65535, not '%s'"
                        % (", ".join(METHODS), args.threshold))
    if args.threshold is None:
        for name in ("cells", "threshold_factor", "diameter", "stain"):
            if getattr(args, name) is not None:
                raise Usage("--%s needs --threshold" % name.replace("_", "-"))
        # A channel by number or name is a plane of the picture; a colour's name is what a threshold compares.
        if args.channel in COLOUR_WORDS:
            raise Usage("--channel %s needs --threshold" % args.channel)
    if args.page is not None and (args.z is not None or args.time is not None):
        raise Usage("--page reads a raw page of the file: it takes no --z or --time")
    if args.stain is not None and args.channel is not None:
        raise Usage("--stain reads all three colours: it takes no --channel")
    if level and args.threshold_factor is not None:
        raise Usage("--threshold-factor needs an automatic level, not --threshold %s" % args.threshold)
    if args.diameter is None:
        for name in ("background", "smooth", "holes"):
            if getattr(args, name) is not None:
                raise Usage("--%s needs --diameter" % name)
    if args.min_area is not None and args.max_area is not None and args.min_area > args.max_area:
        raise Usage("--min-area is above --max-area: no cell could be kept")
    if args.smallest_cell is not None and not args.split:
        raise Usage("--smallest-cell needs --split")
    if args.split == "intensity" and args.diameter is None:
        raise Usage("--split intensity needs --diameter: it seeds on the brightness the recipe makes ready")
    if args.tile is not None:
        if args.diameter is not None or args.split:
            raise Usage("--tile takes no --diameter or --split: they are counted in tiles on one machine, "
                        "by isletrix-count --tile")
        if args.chunk is not None:
            raise Usage("--chunk gives each run whole pictures: it takes no --tile")
    options = []
    for name in ("threshold", "threshold_factor", "cells", "channel", "stain", "diameter", "background", "smooth", "holes",
                 "page", "z", "time", "min_area", "max_area", "smallest_cell"):
        value = getattr(args, name)
        if value is not None:
            options += ["--" + name.replace("_", "-"), str(value)]
    if args.exclude_edges:
        options.append("--exclude-edges")
    if args.split:
        options.append("--split=" + args.split)
    return options


def _read_list(name):
    try:
        if name == "-":
            text = sys.stdin.read()
        else:
            with open(name, encoding="utf-8", errors="surrogateescape") as f:
                text = f.read()
    except OSError as error:
        raise Usage("cannot read the list %s: %s" % (name, error.strerror)) from None
    return [line for line in text.splitlines() if line]


def _split_seeds_inline(argv):
    """The arguments with every --split's seeds written inline: as in
    isletrix-count, --split takes the next word only when it names seeds, so
    that a picture after a bare --split stays a picture."""
    argv = list(argv)
    joined = []
    i = 0
    while i < len(argv):
        word = argv[i]
        if word == "--":
            return joined + argv[i:]
        if word == "--split":
            if i + 1 < len(argv) and argv[i + 1] in SPLIT_SEEDS:
                i += 1
                word = "--split=" + argv[i]
            else:
                word = "--split=auto"
        joined.append(word)
        i += 1
    return joined


def parse(argv):
    """Returns the parsed arguments with .options (for isletrix-count, without --tile) and .pictures; raises
    Usage."""
    parser = _parser()
    args = parser.parse_args(_split_seeds_inline(argv))
    args.options = _count_options(args)
    if args.list is not None:
        if args.pictures:
            raise Usage("give the pictures on the command line or with --list, not both")
        args.pictures = _read_list(args.list)
    if not args.pictures:
        raise Usage("no picture given")
    return args
