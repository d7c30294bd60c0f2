"""isletrix.count's keywords as isletrix-count's options, which the core
parses and checks with the same rules and messages."""

import numbers

# Longer names first: --threshold-factor is not --threshold with "-factor".
_OPTION_NAMES = (
    # Of a message that names options Python has no keywords for.
    (", --save-lines or ", " or "),
    ("--smallest-cell", "smallest_cell"),
    ("--min-area", "min_area"),
    ("--max-area", "max_area"),
    ("--exclude-edges", "exclude_edges"),
    ("--threshold-factor", "threshold_factor"),
    ("--threshold", "threshold"),
    ("--channel", "channel"),
    ("--cells", "cells"),
    ("--split", "split"),
    ("--diameter", "diameter"),
    ("--background", "background"),
    ("--smooth", "smooth"),
    ("--holes", "holes"),
    ("--stain", "stain"),
    ("--page", "page"),
    ("--time", "time"),
    ("--z", "z"),
    ("--tile", "tile"),
    ("--memory", "memory"),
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


def _number(name, value):
    """A whole number as it is written, any other real number in full."""
    if isinstance(value, bool) or not isinstance(value, numbers.Real):
        raise TypeError(f"{name} needs a number, not {type(value).__name__}")
    if isinstance(value, numbers.Integral):
        return str(int(value))
    return repr(float(value))


def _number_or_word(name, value):
    """A number, or a word the option takes (such as 'off' or 'auto')."""
    if isinstance(value, str):
        return value
    return _number(name, value)


def _diameter(value):
    """D, "MIN-MAX", "auto" or a (MIN, MAX) pair."""
    if isinstance(value, (tuple, list)):
        if len(value) != 2:
            raise ValueError(f"diameter needs D, MIN-MAX, (MIN, MAX) or 'auto', not a sequence of {len(value)}")
        return "-".join(_number("diameter", v) for v in value)
    return _number_or_word("diameter", value)


def _channel(value):
    """A channel's number from 1, or a name (a channel's, or a colour's)."""
    if isinstance(value, str):
        return value
    if isinstance(value, bool) or not isinstance(value, numbers.Integral):
        raise TypeError(f"channel needs a number from 1 or a name, not {type(value).__name__}")
    return str(int(value))


def _z(value):
    """A z plane from 1, or "max"."""
    if isinstance(value, str):
        return value
    if isinstance(value, bool) or not isinstance(value, numbers.Integral):
        raise TypeError(f"z needs a z plane's number from 1 or 'max', not {type(value).__name__}")
    return str(int(value))


def _memory(value):
    """Bytes as a whole number, or a size as isletrix-count takes it ("2G")."""
    if isinstance(value, str):
        return value
    return _whole("memory", value)


def count_arguments(threshold, cells, channel, min_area, max_area, exclude_edges, split, smallest_cell,
                    threshold_factor=None, stain=None, diameter=None, background=None, smooth=None, holes=None,
                    z=None, time=None, page=None, tile=None, memory=None):
    """The isletrix-count arguments that ask for this count."""
    arguments = []
    if threshold is not None:
        arguments += ["--threshold", threshold if isinstance(threshold, str) else _whole("threshold", threshold)]
    if threshold_factor is not None:
        arguments += ["--threshold-factor", _number("threshold_factor", threshold_factor)]
    # The defaults are left out: without a threshold they are refused.
    cells = _text("cells", cells)
    if threshold is not None or cells != "bright":
        if cells.lower().endswith(".csv"):
            raise ValueError(f"cells needs 'bright' or 'dark', not '{cells}'")
        arguments += ["--cells", cells]
    # None is luma: given as such only where it is allowed (not beside a stain).
    if channel is not None:
        channel = _channel(channel)
        if threshold is not None or channel != "luma":
            arguments += ["--channel", channel]
    if z is not None:
        arguments += ["--z", _z(z)]
    if time is not None:
        arguments += ["--time", _whole("time", time)]
    if page is not None:
        arguments += ["--page", _whole("page", page)]
    if stain is not None:
        arguments += ["--stain", _text("stain", stain)]
    if diameter is not None:
        arguments += ["--diameter", _diameter(diameter)]
    if background is not None:
        arguments += ["--background", _number_or_word("background", background)]
    if smooth is not None:
        arguments += ["--smooth", _number_or_word("smooth", smooth)]
    if holes is not None:
        arguments += ["--holes", _text("holes", holes)]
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
        _number("smallest_cell", smallest_cell)
        arguments += ["--smallest-cell", repr(float(smallest_cell))]
    if tile is not None:
        arguments += ["--tile", _whole("tile", tile)]
    if memory is not None:
        arguments += ["--memory", _memory(memory)]
    return arguments
