"""isletrix.count's keywords as isletrix-count's options, which the core
parses and checks with the same rules and messages."""

import numbers

_OPTION_NAMES = (
    ("--smallest-cell", "smallest_cell"),
    ("--min-area", "min_area"),
    ("--max-area", "max_area"),
    ("--exclude-edges", "exclude_edges"),
    ("--threshold", "threshold"),
    ("--channel", "channel"),
    ("--cells", "cells"),
    ("--split", "split"),
)


def keyword_message(message):
    """An isletrix-count message with the options named as the keywords."""
    for option, keyword in _OPTION_NAMES:
        message = message.replace(option, keyword)
    return message


def _whole(name, value):
    if isinstance(value, bool) or not isinstance(value, numbers.Integral):
        raise TypeError(f"{name} needs a whole number, not {type(value).__name__}")
    return str(int(value))


def _text(name, value):
    if not isinstance(value, str):
        raise TypeError(f"{name} needs a str, not {type(value).__name__}")
    return value


def count_arguments(threshold, cells, channel, min_area, max_area, exclude_edges, split, smallest_cell):
    """The isletrix-count arguments that ask for this count."""
    arguments = []
    if threshold is not None:
        if isinstance(threshold, str):
            arguments += ["--threshold", threshold]
        else:
            arguments += ["--threshold", _whole("threshold", threshold)]
    # The defaults are left out: without a threshold they are refused.
    cells = _text("cells", cells)
    if threshold is not None or cells != "bright":
        if cells.lower().endswith(".csv"):
            raise ValueError(f"cells needs 'bright' or 'dark', not '{cells}'")
        arguments += ["--cells", cells]
    channel = _text("channel", channel)
    if threshold is not None or channel != "luma":
        arguments += ["--channel", channel]
    if min_area is not None:
        arguments += ["--min-area", _whole("min_area", min_area)]
    if max_area is not None:
        arguments += ["--max-area", _whole("max_area", max_area)]
    if exclude_edges:
        arguments.append("--exclude-edges")
    if isinstance(split, str):
        arguments.append("--split=" + split)
    elif split:
        arguments.append("--split")
    if smallest_cell is not None:
        if isinstance(smallest_cell, bool) or not isinstance(smallest_cell, numbers.Real):
            raise TypeError(f"smallest_cell needs a number, not {type(smallest_cell).__name__}")
        arguments += ["--smallest-cell", repr(float(smallest_cell))]
    return arguments
