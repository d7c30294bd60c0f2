"""The README's examples, run: what they print must be what the README shows.

Command-line examples are fenced ```console blocks: "$ COMMAND" lines, each
followed by what it prints. Python examples are ```pycon blocks, run as
doctests. Both run in the source folder, as the README's paths are written.
"""

import doctest
import os
import re
import shlex
import subprocess

import pytest

ROOT = os.environ.get("ISLETRIX_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
README = os.path.join(ROOT, "README.md")
# Pictures with known counts live beside the clone, never in it.
SHARED_DATA = os.path.join(ROOT, "..", "shared", "data")
# The README names the release tree's programs; the tree under test stands in.
PROGRAMS = {
    "build/release/cli/isletrix-count": os.environ.get("ISLETRIX_COUNT"),
}


def fenced_blocks(language):
    """(line number, text) of each ```LANGUAGE block of the README."""
    with open(README, encoding="utf-8") as f:
        text = f.read()
    return [(text.count("\n", 0, m.start()) + 2, m.group(1))
            for m in re.finditer(r"^```" + language + r"\n(.*?)^```$", text, re.M | re.S)]


def console_examples():
    """Every console example: its command and what it prints, named by its README line."""
    examples = []
    for line, block in fenced_blocks("console"):
        command = None
        for offset, text in enumerate(block.splitlines()):
            if text.startswith("$ "):
                command = [line + offset, text[2:], []]
                examples.append(command)
            elif command is None:
                raise AssertionError(f"README.md:{line + offset}: output before any '$ ' command")
            else:
                command[2].append(text)
    return [pytest.param(command, "\n".join(output), id=f"README.md:{number}")
            for number, command, output in examples]


def test_the_readme_has_examples_to_run():
    # A change of marking would otherwise leave every example below unrun.
    assert len(console_examples()) >= 3
    assert len(fenced_blocks("pycon")) >= 1


@pytest.mark.parametrize("command,expected", console_examples())
def test_command_line_example_prints_what_the_readme_shows(command, expected):
    words = shlex.split(command)
    program = PROGRAMS.get(words[0])
    assert program, f"{words[0]}: not a program this test knows how to run"
    if any(word.startswith("../shared/data/") for word in words) and not os.path.isdir(SHARED_DATA):
        pytest.skip(f"{SHARED_DATA} is absent")
    done = subprocess.run([program, *words[1:]], cwd=ROOT, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          text=True, timeout=600)
    assert done.returncode == 0, done.stdout
    assert done.stdout.rstrip("\n") == expected


def test_usage_summary_is_the_one_help_prints():
    with open(README, encoding="utf-8") as f:
        text = f.read()
    section = text.split("\n## The command-line counter\n", 1)[1]
    summary = re.search(r"^```\n(.*?)^```$", section, re.M | re.S).group(1)
    done = subprocess.run([PROGRAMS["build/release/cli/isletrix-count"], "--help"], capture_output=True,
                          text=True, check=True)
    usage = done.stdout.split("\n\n", 1)[0]
    assert [line.rstrip() for line in summary.splitlines()] == usage.splitlines()


@pytest.mark.parametrize("line,block", [pytest.param(line, block, id=f"README.md:{line}")
                                        for line, block in fenced_blocks("pycon")])
def test_python_example_prints_what_the_readme_shows(line, block, monkeypatch):
    if not os.environ.get("ISLETRIX_PYTHON_BUILT"):
        pytest.skip("the Python module is not built (ISLETRIX_BUILD_PYTHON is off)")
    monkeypatch.chdir(ROOT)
    example = doctest.DocTestParser().get_doctest(block, {}, "README.md", README, line - 1)
    runner = doctest.DocTestRunner(optionflags=doctest.ELLIPSIS)
    report = []
    runner.run(example, out=report.append)
    assert runner.failures == 0, "".join(report)


def test_run_without_a_display_says_it_needs_a_desktop():
    environment = {name: value for name, value in os.environ.items()
                   if name not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "LD_PRELOAD")}
    done = subprocess.run(["bash", os.path.join(ROOT, "scripts", "run")], env=environment, capture_output=True,
                          text=True, timeout=60)
    assert done.returncode != 0
    assert "needs a desktop session" in done.stderr
    assert "xvfb-run -a bash scripts/run" in done.stderr
    # It stops before installing or building anything.
    assert done.stdout == ""
