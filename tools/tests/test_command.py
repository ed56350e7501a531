"""tools/mlp-report run as a user runs it."""

import re

import pytest

from builders import (FIXTURES, run)


@pytest.mark.parametrize("args", [[], ["-"]], ids=["no argument", "dash"])
def test_standard_input(args):
    p = run(args, stdin=(FIXTURES / "machine-b-mlp8.exe.txt").read_bytes())
    assert p.returncode == 0, p.stderr
    assert p.stdout.startswith(b"stdin: 8 MB buffer")


def test_help_speaks_of_maps_exit_statuses_and_examples():
    p = run(["--help"])
    assert p.returncode == 0
    text = p.stdout.decode()
    words = " ".join(text.split())     # argparse wraps to the terminal's width
    assert "maps of mlp-map" in words and "per map cell" in words
    statuses = re.findall(r"^  (\d+) ", text.split("exit status:")[1], re.M)
    assert statuses == ["0", "1", "2", "3", "130"]
    assert "mlp-report mlp8.txt" in text and "mlp-report map.json --csv" in text
