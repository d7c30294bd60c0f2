"""help() tells what each function does; count's tells the rules."""

import pytest

import isletrix


@pytest.mark.parametrize("item", [isletrix, isletrix.read, isletrix.count, isletrix.Result, isletrix.Stack,
                                  isletrix.Result.to_pandas, isletrix.Result.coloured])
def test_every_function_has_a_docstring(item):
    assert len(item.__doc__ or "") > 40


def test_count_explains_the_cell_rule_numbering_and_frame():
    text = isletrix.count.__doc__
    for words in ("4-connected", "column by column", "frame", "True is a cell pixel", "maximum value"):
        assert words in text
