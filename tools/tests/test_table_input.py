"""Reading the tables the programs print (table_input)."""

import re

import pytest

from builders import FIXTURES, KNEE, capture, report, rows


def test_crlf_and_lf_read_alike(tmp_path):
    lf = FIXTURES / "machine-a-mlp8.txt"
    crlf = tmp_path / "machine-a-mlp8.txt"
    crlf.write_bytes(lf.read_bytes().replace(b"\n", b"\r\n"))
    a, b = report([lf.name], cwd=lf.parent), report([crlf.name], cwd=tmp_path)
    assert a.returncode == b.returncode == 0
    assert a.stdout == b.stdout


@pytest.mark.parametrize("name,mb", [("machine-a-mlp8.txt", 8),
                                     ("machine-b-mlp8.exe.txt", 8),
                                     ("mlp256.txt", 256)])
def test_fixture_captures(name, mb):
    p = report([FIXTURES / name])
    assert p.returncode == 0, p.stderr
    assert f"{mb} MB buffer" in p.stdout.decode()
    assert len(rows(p.stdout)) == 64


def test_huge_time_is_kept_as_printed(tmp_path):
    f = tmp_path / "run.txt"
    f.write_bytes(capture([1.0, 1.0, "1844674407370.955078"] + [1.0] * 61))
    p = report([f, "--plot", tmp_path / "out.png"])
    assert p.returncode == 0, p.stderr
    assert re.search(rb"^\s*3\s+1844674407370\.955078\s", p.stdout, re.M)


def test_several_runs_in_one_capture(tmp_path):
    f = tmp_path / "runs.txt"
    f.write_bytes(capture(KNEE) + capture([1.0] * 64, mb=256))
    p = report([f])
    assert p.returncode == 0, p.stderr
    out = p.stdout.decode()
    assert f"{f}: 8 MB buffer" in out and f"{f} (run 2): 256 MB buffer" in out
