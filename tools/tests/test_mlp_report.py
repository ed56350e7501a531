"""Tests for tools/mlp-report, run with: /usr/bin/python3 -m pytest tools/tests"""

import importlib.machinery
import importlib.util
import re
import subprocess
from pathlib import Path

import pytest

TOOL = Path(__file__).resolve().parents[1] / "mlp-report"
FIXTURES = Path(__file__).resolve().parent / "fixtures"
STEPS = {8: 8388608, 256: 2684354}


def load_tool():
    loader = importlib.machinery.SourceFileLoader("mlp_report", str(TOOL))
    module_spec = importlib.util.spec_from_loader("mlp_report", loader)
    module = importlib.util.module_from_spec(module_spec)
    loader.exec_module(module)
    return module


def capture(values, mb=8, nl="\n"):
    """Bytes of a run's standard error, laid out as the programs print it."""
    out = f"Init memory...\b\b Done ({mb}MB){nl}{{ "
    for i, v in enumerate(values, 1):
        out += v if isinstance(v, str) else f"{v:f}"
        out += "," + (nl + "  " if i % 8 == 0 else "")
    return (out + "\b }" + nl).encode()


def curve(flights, t1=1.0):
    """Times t(K) = K x t(1) / flight(K) for the given reads in flight."""
    return [k * t1 / f for k, f in enumerate(flights, 1)]


# Reads in flight: K up to 9, 9.6 (within 5 % of the top) from K=10, 10 from K=40.
KNEE = curve([k if k <= 9 else 9.6 if k < 40 else 10.0 for k in range(1, 65)])


def run(args, stdin=b"", cwd=None):
    return subprocess.run([str(TOOL), *map(str, args)], input=stdin,
                          capture_output=True, cwd=cwd)


def rows(stdout):
    """K -> (ns per read, reads in flight or None) from the printed table."""
    table = {}
    for m in re.finditer(rb"^\s*(\d+)\s+\S+\s+([\d.]+)\s+(\S+)(  disturbed)?$",
                         stdout, re.M):
        flight = None if m[3] == b"n/a" else float(m[3])
        table[int(m[1])] = (float(m[2]), flight)
    return table


@pytest.mark.parametrize("mb", [8, 256])
@pytest.mark.parametrize("nl", ["\n", "\r\n"], ids=["LF", "CRLF"])
def test_summary_figures(tmp_path, mb, nl):
    f = tmp_path / "run.txt"
    f.write_bytes(capture(KNEE, mb, nl))
    p = run([f])
    assert p.returncode == 0, p.stderr
    out = p.stdout.decode()
    assert f"{mb} MB buffer, {STEPS[mb]} steps per chain" in out
    table = rows(p.stdout)
    assert sorted(table) == list(range(1, 65))
    for k in (1, 2, 10, 64):
        per_read_ns = KNEE[k - 1] / (k * STEPS[mb]) * 1e9
        assert table[k][0] == pytest.approx(per_read_ns, abs=0.001)
    assert [table[k][1] for k in (1, 5, 9, 10, 39, 40, 64)] == \
        [1.0, 5.0, 9.0, 9.6, 9.6, 10.0, 10.0]
    assert "peak reads in flight: 10.00 at K=40" in out
    assert "knee: K=10 " in out


def test_crlf_and_lf_read_alike(tmp_path):
    lf = FIXTURES / "machine-a-mlp8.txt"
    crlf = tmp_path / "machine-a-mlp8.txt"
    crlf.write_bytes(lf.read_bytes().replace(b"\n", b"\r\n"))
    a, b = run([lf.name], cwd=lf.parent), run([crlf.name], cwd=tmp_path)
    assert a.returncode == b.returncode == 0
    assert a.stdout == b.stdout


@pytest.mark.parametrize("name,mb", [("machine-a-mlp8.txt", 8),
                                     ("machine-b-mlp8.exe.txt", 8),
                                     ("mlp256.txt", 256)])
def test_fixture_captures(name, mb):
    p = run([FIXTURES / name])
    assert p.returncode == 0, p.stderr
    assert f"{mb} MB buffer" in p.stdout.decode()
    assert len(rows(p.stdout)) == 64


def full(nl="\n"):
    return capture([0.5 + k / 100 for k in range(64)], nl=nl)


def cut_after(data, n):
    """The capture cut right after the n-th value's comma."""
    at = [m.end() for m in re.finditer(rb",", data)][n - 1]
    return data[:at]


BAD = [
    ("empty", b"", ["empty input"]),
    ("blank lines", b"\n\r\n\n", ["empty input"]),
    ("standard output", b"Error <x>\n", ["not the standard error"]),
    ("binary", bytes(range(256)) * 4, ["not the standard error"]),
    ("cut during init", b"Init memory...", ["line 1", "cut off during"]),
    ("no table", b"Init memory...\b\b Done (8MB)\n", ["line 1", "no table"]),
    ("cut LF", cut_after(full(), 20), ["20 of 64 values", "line 4"]),
    ("cut CRLF", cut_after(full("\r\n"), 20), ["20 of 64 values", "line 4"]),
    ("cut mid value", cut_after(full(), 20) + b"0.7", ["20 of 64", "'0.7' cut short"]),
    ("no closing brace", full()[:-5], ["64 of 64 values", "no closing"]),
    ("63 values", capture([0.5] * 63), ["63 values, expected 64"]),
    ("65 values", capture([0.5] * 65), ["65 values, expected 64"]),
    ("bad value", capture([0.5] * 9 + ["0.1x"] + [0.5] * 54),
     ["line 3", "'0.1x' is not a time"]),
    ("nan", capture([0.5] * 63 + ["-nan"]), ["line 9", "'-nan' is not a time"]),
    ("unknown size", capture([0.5] * 64, mb=16), ["line 1", "16MB", "--steps"]),
    ("run cut, then a new run", cut_after(full(), 20) + b"\n" + full(),
     ["line 5", "new run", "20 of 64 values"]),
    ("text before the table", b"Init memory...\b\b Done (8MB)\nhello\n{ 0.1,\n",
     ["line 2", "expected the table", "'hello'"]),
]


@pytest.mark.parametrize("data,expect", [c[1:] for c in BAD], ids=[c[0] for c in BAD])
def test_incomplete_or_wrong_input(tmp_path, data, expect):
    f = tmp_path / "bad.txt"
    f.write_bytes(data)
    png = tmp_path / "out.png"
    p = run([f, "--plot", png])
    err = p.stderr.decode()
    assert p.returncode == 1
    assert "Traceback" not in err
    assert str(f) in err
    for text in expect:
        assert text in err
    assert "no plot written" in err and not png.exists()
    assert p.stdout == b""


def test_one_bad_file_among_good_ones(tmp_path):
    bad = tmp_path / "cut.txt"
    bad.write_bytes(cut_after(full(), 30))
    png = tmp_path / "out.png"
    p = run([FIXTURES / "mlp256.txt", bad, "--plot", png])
    assert p.returncode == 1
    assert "mlp256.txt: 256 MB buffer" in p.stdout.decode()   # good one still shown
    assert f"{bad}: table" in p.stderr.decode()
    assert not png.exists()


@pytest.mark.parametrize("args,code,text", [
    (["missing.txt"], 1, "missing.txt: cannot read"),
    (["."], 1, ".: cannot read"),
    ([FIXTURES / "mlp256.txt", "--plot", "out.pdf"], 2, "must end in .png or .svg"),
    ([FIXTURES / "mlp256.txt", "--plot", "no/such/dir/out.png"], 1, "cannot write"),
    ([FIXTURES / "mlp256.txt", "--steps", "0"], 2, "--steps"),
])
def test_usage_errors(tmp_path, args, code, text):
    p = run(args, cwd=tmp_path)
    assert p.returncode == code
    assert text in p.stderr.decode()
    assert b"Traceback" not in p.stderr


def test_steps_option_for_other_sizes(tmp_path):
    f = tmp_path / "run.txt"
    f.write_bytes(capture([2.0] * 64, mb=16))
    p = run([f, "--steps", 1000])
    assert p.returncode == 0, p.stderr
    assert "16 MB buffer, 1000 steps per chain" in p.stdout.decode()
    assert rows(p.stdout)[2] == (pytest.approx(1e6), 2.0)   # 2 s / 2000 reads


@pytest.mark.parametrize("zero_at,note,largest", [
    (1, "t(1) is not above 0: reads in flight cannot be computed", False),
    (5, "time not above 0 at K = 5: reads in flight n/a there", True),
])
def test_zero_times(tmp_path, zero_at, note, largest):
    values = list(KNEE)
    values[zero_at - 1] = 0.0
    f = tmp_path / "run.txt"
    f.write_bytes(capture(values))
    png = tmp_path / "out.png"
    p = run([f, "--plot", png])
    assert p.returncode == 0, p.stderr
    out = p.stdout.decode()
    table = rows(p.stdout)
    assert table[zero_at] == (0.0, None)
    assert note in out
    assert ("peak reads in flight: 10.00 at K=40" in out) == largest
    assert (table[6][1] is None) != largest
    assert png.exists()


def test_huge_time_is_kept_as_printed(tmp_path):
    f = tmp_path / "run.txt"
    f.write_bytes(capture([1.0, 1.0, "1844674407370.955078"] + [1.0] * 61))
    p = run([f, "--plot", tmp_path / "out.png"])
    assert p.returncode == 0, p.stderr
    assert re.search(rb"^\s*3\s+1844674407370\.955078\s", p.stdout, re.M)


@pytest.mark.parametrize("args", [[], ["-"]], ids=["no argument", "dash"])
def test_standard_input(args):
    p = run(args, stdin=(FIXTURES / "machine-b-mlp8.exe.txt").read_bytes())
    assert p.returncode == 0, p.stderr
    assert p.stdout.startswith(b"stdin: 8 MB buffer")


def test_several_runs_in_one_capture(tmp_path):
    f = tmp_path / "runs.txt"
    f.write_bytes(capture(KNEE) + capture([1.0] * 64, mb=256))
    p = run([f])
    assert p.returncode == 0, p.stderr
    out = p.stdout.decode()
    assert f"{f}: 8 MB buffer" in out and f"{f} (run 2): 256 MB buffer" in out


TWO = ["machine-a-mlp8.txt", "machine-b-mlp8.exe.txt"]


@pytest.mark.parametrize("suffix,magic", [(".png", b"\x89PNG"), (".svg", b"<?xml")])
def test_two_runs_on_one_plot(tmp_path, suffix, magic):
    out = tmp_path / ("cmp" + suffix)
    p = run([*TWO, "--plot", out], cwd=FIXTURES)
    assert p.returncode == 0, p.stderr
    data = out.read_bytes()
    assert data.startswith(magic)
    if suffix == ".svg":
        for name in TWO:
            assert name.encode() in data


def test_plot_lines_follow_the_runs(tmp_path):
    tool = load_tool()
    runs, errors = tool.read_runs([FIXTURES / n for n in TWO], None, 64)
    assert errors == []
    fig = tool.plot(runs, str(tmp_path / "cmp.png"))
    left, right = fig.axes
    for ax, values in ((left, lambda r: [p * 1e9 for p in r.per_read]),
                       (right, lambda r: r.flight)):
        lines = [l for l in ax.get_lines() if l.get_label().startswith("machine")]
        assert [l.get_label() for l in lines] == [f"{n} (8 MB)" for n in TWO]
        for line, r in zip(lines, runs):
            assert list(line.get_xdata()) == list(range(1, 65))
            assert list(line.get_ydata()) == pytest.approx(values(r))
