"""Tests for tools/mlp-report, run with: /usr/bin/python3 -m pytest tools/tests"""

import csv
import importlib.machinery
import importlib.util
import json
import re
import subprocess
import sys
from pathlib import Path

import pytest

TOOL = Path(__file__).resolve().parents[1] / "mlp-report"
FIXTURES = Path(__file__).resolve().parent / "fixtures"
STEPS = {8: 8388608, 256: 2684354}


def load_tool():
    loader = importlib.machinery.SourceFileLoader("mlp_report", str(TOOL))
    module_spec = importlib.util.spec_from_loader("mlp_report", loader)
    module = importlib.util.module_from_spec(module_spec)
    sys.modules["mlp_report"] = module   # dataclasses look their module up there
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
    runs, _, errors = tool.read_inputs([FIXTURES / n for n in TWO], None, 64)
    assert errors == []
    fig = tool.draw(runs)
    left, right = fig.axes
    for ax, values in ((left, lambda r: [p * 1e9 for p in r.curve.per_read]),
                       (right, lambda r: r.curve.flight)):
        lines = [l for l in ax.get_lines() if l.get_label().startswith("machine")]
        assert [l.get_label() for l in lines] == [f"{n} (8 MB)" for n in TWO]
        for line, r in zip(lines, runs):
            assert list(line.get_xdata()) == list(range(1, 65))
            assert list(line.get_ydata()) == pytest.approx(values(r))


DISTURBED = FIXTURES / "linux-disturbed-mlp8.txt"


def fixture_seconds(name):
    text = (FIXTURES / name).read_bytes().decode()
    return [float(v) for v in re.findall(r"\d+\.\d+", text[text.index("{"):])]


def test_derived_figures_agree_with_a_hand_computation(tmp_path):
    t = fixture_seconds(DISTURBED.name)
    steps = STEPS[8]
    latency_ns = t[0] / steps * 1e9                     # 21.932 ns
    flight = [k * t[0] / t[k - 1] for k in range(1, 65)]
    undisturbed = [k for k in range(1, 65) if not 46 <= k <= 52]
    peak_k = max(undisturbed, key=lambda k: flight[k - 1])  # 27: 22.65
    assert peak_k == 27
    peak = flight[peak_k - 1]
    assert flight[25] >= 0.95 * peak > flight[24]        # K=26 within 5 %, K=25 not
    reads_per_s = peak_k * steps / t[peak_k - 1]          # Little's law
    p = run([DISTURBED, "--line-bytes", 128, "--csv", tmp_path / "f.csv"])
    assert p.returncode == 0, p.stderr
    out = p.stdout.decode()
    assert f"latency of one dependent read: {latency_ns:.3f} ns" in out
    assert f"peak reads in flight: {peak:.2f} at K=27" in out
    assert "knee: K=26 " in out
    assert (f"throughput at the peak: {reads_per_s / 1e6:.1f} million reads/s, "
            f"{reads_per_s * 128 / 1e9:.2f} GB/s of whole 128-byte cache lines") in out
    row = next(csv.DictReader((tmp_path / "f.csv").open()))
    assert float(row["latency_ns"]) == pytest.approx(latency_ns, rel=1e-5)
    assert float(row["peak_reads_in_flight"]) == pytest.approx(peak, rel=1e-5)
    assert (row["peak_k"], row["knee_k"], row["line_bytes"]) == ("27", "26", "128")
    assert int(row["reads_per_s"]) == round(reads_per_s)
    assert int(row["bytes_per_s"]) == round(reads_per_s) * 128


def with_changes(flights, changes):
    return [changes.get(k, f) for k, f in enumerate(flights, 1)]


# Reads in flight of the KNEE curve (9.6 from K=10, peak 10 from K=40), changed.
KNEE_FLIGHTS = [k * KNEE[0] / t for k, t in enumerate(KNEE, 1)]
KNEES = [
    ("plain", {}, 10),
    ("reached once, then below 95 % again", {11: 9.0}, 12),
    ("sag after the peak", {k: 9.0 for k in range(41, 65)}, 10),
    ("disturbed block between knee and peak", {k: 6.0 for k in range(20, 26)}, 10),
]


@pytest.mark.parametrize("changes,knee", [c[1:] for c in KNEES], ids=[c[0] for c in KNEES])
def test_knee(changes, knee):
    tool = load_tool()
    times = curve(with_changes(KNEE_FLIGHTS, changes))
    r = tool.curve_figures(list(range(1, 65)), times, 1000, 64)
    assert (r.peak_k, r.knee_k) == (40, knee)


def flagged(tool, seconds):
    return tool.ranges_text(tool.disturbed_chain_counts(seconds))


# Captured runs and the chain counts the rule flags in them. Real runs on a shared
# virtual machine: linux-disturbed (a build ran beside K = 46 to 52), wine-disturbed
# (other work slowed the last chain counts), linux-loaded (builds kept both processors
# busy from K = 15 on, and t(1) ran seven times too long), linux-busy (builds and tests
# beside the whole run, short slow stretches), linux-quiet (the installed package's mlp8
# on an otherwise idle machine; t(2) is 0.84 x t(1)). Made-up quiet curves in the
# programs' bytes: machine-a, machine-b, mlp256.
RUNS = [
    ("linux-disturbed-mlp8.txt", "46-52"),
    ("wine-disturbed-mlp8.exe.txt", "60-62"),
    ("linux-loaded-mlp8.txt", "1 15-21 23-27 29-30 33-45 48-49 51 54-61 63-64"),
    ("linux-busy-mlp8.txt", "1 5-6 10 29-31 34 38-40 53-54 60"),
    ("linux-quiet-mlp8.txt", ""),
    ("machine-a-mlp8.txt", ""),
    ("machine-b-mlp8.exe.txt", ""),
    ("mlp256.txt", ""),
]


@pytest.mark.parametrize("name,expect", RUNS, ids=[r[0] for r in RUNS])
def test_disturbed_chain_counts_of_captured_runs(name, expect):
    assert flagged(load_tool(), fixture_seconds(name)) == expect


def scaled(times, ks, factor):
    return [t * factor if k in ks else t for k, t in enumerate(times, 1)]


# Synthetic curves, for shapes no real run here shows in isolation: flat up to
# 20 reads in flight, then level.
LEVEL = curve([min(k, 20) for k in range(1, 65)], t1=0.17)
# Main memory on a virtual machine with long page walks: a few chains finish sooner than
# one. Reads in flight at K = 1, 2, 4, 8, 16, 32, 64 as the benchmark suite measured them
# with the 256 MiB buffer, straight lines between.
MEASURED_256 = {1: 1.0, 2: 2.2, 4: 4.8, 8: 11.2, 16: 21.7, 32: 27.2, 64: 24.6}
FALLING = curve([
    next(MEASURED_256[a] + (MEASURED_256[b] - MEASURED_256[a]) * (k - a) / (b - a)
         for a, b in zip(list(MEASURED_256), list(MEASURED_256)[1:]) if a <= k <= b)
    for k in range(1, 65)], t1=0.83)
SHAPES = [
    ("quiet", LEVEL, ""),
    ("quiet, a few chains sooner than one", FALLING, ""),
    ("disturbed t(1) before a falling start", scaled(FALLING, [1], 1.5), "1"),
    ("block on a falling start", scaled(FALLING, range(3, 6), 1.4), "3-5"),
    ("block where the time is flat", scaled(LEVEL, range(5, 9), 1.5), "5-8"),
    ("weak block on the level part", scaled(LEVEL, range(30, 38), 1.3), "30-37"),
    ("block to the end of the table", scaled(LEVEL, range(60, 65), 1.5), "60-64"),
    ("lasting drop, told from the above only by a second run",
     scaled(LEVEL, range(33, 65), 1.25), "33-64"),
    ("one chain count", scaled(LEVEL, [25], 1.25), "25"),
    ("within the benchmark's noise", scaled(LEVEL, [25], 1.15), ""),
    ("time too short", scaled(LEVEL, [40], 0.9), ""),
    ("reads in flight sag slowly", curve(
        [min(k, 20) if k <= 20 else 20 - 6 * (k - 20) / 44 for k in range(1, 65)]), ""),
    ("time not above 0", scaled(LEVEL, [30], 0.0), ""),
]


@pytest.mark.parametrize("times,expect", [s[1:] for s in SHAPES], ids=[s[0] for s in SHAPES])
def test_disturbed_chain_counts_by_shape(times, expect):
    assert flagged(load_tool(), times) == expect


def test_disturbed_t1_is_said():
    out = run([FIXTURES / "linux-loaded-mlp8.txt"]).stdout.decode()
    assert "disturbed: K = 1, 15-21, " in out
    assert "t(1) is disturbed: the latency and every reads-in-flight figure are too high" in out


@pytest.mark.parametrize("files,args,code", [
    ([DISTURBED], [], 0),
    ([DISTURBED], ["--strict"], 3),
    ([FIXTURES / "mlp256.txt"], ["--strict"], 0),
    ([DISTURBED, "missing.txt"], ["--strict"], 1),
    ([FIXTURES / "default-map.json"], ["--strict"], 3),   # cells flagged
    ([FIXTURES / "mlp256.txt", FIXTURES / "default-map.csv"], [], 0),
])
def test_exit_status_of_a_disturbed_run(files, args, code):
    p = run([*files, *args])
    assert p.returncode == code, p.stderr
    if code != 1:
        assert p.stderr == b""


def test_disturbed_ranges_are_marked_and_explained():
    out = run([DISTURBED]).stdout.decode()
    marked = [int(m[1]) for m in re.finditer(r"^\s*(\d+)\s.*  disturbed$", out, re.M)]
    assert marked == list(range(46, 53))
    lines = out.splitlines()
    at = lines.index(next(l for l in lines if l.startswith("disturbed: K = 46-52:")))
    assert lines[at + 1].startswith("advice: rerun on an idle machine")
    assert len(lines) == at + 2


def test_comparison_of_two_runs():
    a, b = "machine-a-mlp8.txt", DISTURBED.name
    p = run([a, b], cwd=FIXTURES)
    assert p.returncode == 0, p.stderr
    out = p.stdout.decode()
    table = out[out.index("comparison of 2 runs"):]
    assert re.search(rf"^\s+{a}\s+{b}$", table, re.M)
    assert re.search(r"^knee K\s+\d+\s+26$", table, re.M)
    assert re.search(r"^disturbed K\s+none\s+46-52$", table, re.M)
    ta, tb = fixture_seconds(a), fixture_seconds(b)
    ratios = re.findall(r"(\d+\.\d{3})(\*?)", table[table.index(f"time / time of {a}"):])
    assert len(ratios) == 64
    for k, (ratio, mark) in enumerate(ratios, 1):
        assert float(ratio) == pytest.approx(tb[k - 1] / ta[k - 1], abs=0.0005)
        assert (mark == "*") == (46 <= k <= 52)


def test_one_run_has_no_comparison():
    assert b"comparison" not in run([DISTURBED]).stdout


CSV_HEADER = ("run,file,buffer_mb,steps,k,seconds,ns_per_read,reads_in_flight,disturbed,"
              "latency_ns,peak_reads_in_flight,peak_k,knee_k,reads_per_s,bytes_per_s,"
              "line_bytes,disturbed_ranges")


def test_csv_rows(tmp_path):
    out = tmp_path / "runs.csv"
    p = run(["mlp256.txt", DISTURBED.name, "--csv", out], cwd=FIXTURES)
    assert p.returncode == 0, p.stderr
    text = out.read_text()
    assert text.splitlines()[0] == CSV_HEADER
    rows_ = list(csv.DictReader(text.splitlines()))
    assert len(rows_) == 128
    assert [r["run"] for r in rows_[::64]] == ["mlp256.txt", DISTURBED.name]
    assert [r["k"] for r in rows_[:64]] == [str(k) for k in range(1, 65)]
    t = fixture_seconds(DISTURBED.name)
    for r in rows_[64:]:
        k = int(r["k"])
        assert (r["file"], r["buffer_mb"], r["steps"]) == (DISTURBED.name, "8", "8388608")
        assert r["seconds"] == f"{t[k - 1]:.6f}"
        assert float(r["ns_per_read"]) == pytest.approx(t[k - 1] / (k * STEPS[8]) * 1e9,
                                                         rel=1e-5)
        assert float(r["reads_in_flight"]) == pytest.approx(k * t[0] / t[k - 1], rel=1e-5)
        assert r["disturbed"] == ("1" if 46 <= k <= 52 else "0")
        assert r["disturbed_ranges"] == "46-52"
    assert {r["disturbed_ranges"] for r in rows_[:64]} == {""}


def test_json_holds_what_csv_holds(tmp_path):
    p = run([DISTURBED, "--csv", tmp_path / "f.csv", "--json", tmp_path / "f.json"])
    assert p.returncode == 0, p.stderr
    rows_ = list(csv.DictReader((tmp_path / "f.csv").open()))
    (whole,) = json.loads((tmp_path / "f.json").read_text())["runs"]
    assert whole["disturbed_ranges"] == [[46, 52]]
    assert len(whole["chains"]) == 64
    for key in ("run", "file", "buffer_mb", "steps", "latency_ns", "peak_reads_in_flight",
                "peak_k", "knee_k", "reads_per_s", "bytes_per_s", "line_bytes"):
        assert str(whole[key]) == rows_[0][key]
    for chain, r in zip(whole["chains"], rows_):
        assert chain["seconds"] == float(r["seconds"])
        assert chain["disturbed"] == (r["disturbed"] == "1")
        for key in ("k", "ns_per_read", "reads_in_flight"):
            assert str(chain[key]) == r[key]


def test_figures_that_cannot_be_computed_are_empty(tmp_path):
    f = tmp_path / "run.txt"
    f.write_bytes(capture([0.0] + LEVEL[1:]))
    p = run([f, "--csv", tmp_path / "f.csv", "--json", tmp_path / "f.json"])
    assert p.returncode == 0, p.stderr
    row = next(csv.DictReader((tmp_path / "f.csv").open()))
    assert [row[c] for c in ("reads_in_flight", "latency_ns", "peak_reads_in_flight",
                             "peak_k", "knee_k", "reads_per_s", "bytes_per_s")] == [""] * 7
    (whole,) = json.loads((tmp_path / "f.json").read_text())["runs"]
    assert whole["peak_k"] is None and whole["chains"][0]["reads_in_flight"] is None


@pytest.mark.parametrize("option,parse", [("--csv", lambda b: b.decode().split("\n")[0]),
                                          ("--json", lambda b: sorted(json.loads(b)))])
def test_figures_on_standard_output_replace_the_summary(option, parse):
    p = run([DISTURBED, option, "-"])
    assert p.returncode == 0, p.stderr
    assert parse(p.stdout) in (CSV_HEADER, ["runs"])


@pytest.mark.parametrize("args,code,text", [
    (["--csv", "-", "--json", "-"], 2, "cannot both take standard output"),
    (["--line-bytes", "0"], 2, "--line-bytes"),
    (["--csv", "no/such/dir/f.csv"], 1, "cannot write CSV to no/such/dir/f.csv"),
    (["--json", "."], 1, "cannot write JSON to ."),
])
def test_output_errors(tmp_path, args, code, text):
    p = run([DISTURBED, *args], cwd=tmp_path)
    err = p.stderr.decode()
    assert p.returncode == code
    (line,) = [l for l in err.splitlines() if l.startswith("mlp-report:")]
    assert text in line and "Traceback" not in err


@pytest.mark.parametrize("failing,kind", [("--json", "JSON"), ("--plot", "plot")])
def test_one_output_that_cannot_be_written_stops_them_all(tmp_path, failing, kind):
    kept = tmp_path / "old.csv"
    kept.write_text("earlier figures\n")
    outputs = {"--csv": kept, "--json": tmp_path / "f.json", "--plot": tmp_path / "f.png"}
    outputs[failing] = tmp_path / "no" / ("such" + outputs[failing].suffix)
    p = run([DISTURBED, *(a for pair in outputs.items() for a in pair)])
    assert p.returncode == 1
    err = p.stderr.decode()
    assert f"cannot write {kind} to {outputs[failing]}" in err
    assert f"no CSV written to {kept}" in err and "Traceback" not in err
    assert kept.read_text() == "earlier figures\n"
    assert [f.name for f in tmp_path.iterdir()] == ["old.csv"]


def test_no_figures_written_when_an_input_is_wrong(tmp_path):
    bad = tmp_path / "cut.txt"
    bad.write_bytes(cut_after(full(), 30))
    p = run([DISTURBED, bad, "--csv", tmp_path / "f.csv", "--json", tmp_path / "f.json"])
    assert p.returncode == 1
    err = p.stderr.decode()
    assert f"no CSV written to {tmp_path / 'f.csv'}" in err
    assert f"no JSON written to {tmp_path / 'f.json'}" in err
    assert not (tmp_path / "f.csv").exists() and not (tmp_path / "f.json").exists()


@pytest.mark.parametrize("files,labels", [
    (["/long/path/to/run.txt"], ["run.txt"]),
    (["a/run.txt", "b/run.txt"], ["a/run.txt", "b/run.txt"]),
    (["x/a/run.txt", "y/a/run.txt", "b/other.txt"], ["x/a/run.txt", "y/a/run.txt", "other.txt"]),
    (["run.txt", "sub/run.txt"], ["run.txt", "sub/run.txt"]),
    (["run.txt", "./run.txt"], ["run.txt", "run.txt [2]"]),
    (["-"], ["stdin"]),
])
def test_run_names(files, labels):
    tool = load_tool()
    runs = [tool.Run(f, f, 1, 8, 1, ["1.0"] * 64) for f in files]
    tool.label_runs(runs)
    assert [r.label for r in runs] == labels


def test_plot_names_runs_by_file_and_marks_disturbed_ones(tmp_path):
    for sub in ("a", "b"):
        (tmp_path / sub).mkdir()
        (tmp_path / sub / "run.txt").write_bytes(DISTURBED.read_bytes())
    tool = load_tool()
    runs, _, _ = tool.read_inputs([tmp_path / "a/run.txt", tmp_path / "b/run.txt"], None, 64)
    fig = tool.draw(runs)
    fig.savefig(tmp_path / "cmp.svg")
    for ax in fig.axes:
        labels = [l.get_label() for l in ax.get_lines()]
        assert labels[:4] == ["a/run.txt (8 MB)", "a/run.txt: disturbed",
                              "b/run.txt (8 MB)", "b/run.txt: disturbed"]
        crosses = ax.get_lines()[1]
        assert list(crosses.get_xdata()) == list(range(46, 53))
        assert crosses.get_marker() == "x"
    svg = (tmp_path / "cmp.svg").read_text()
    assert "a/run.txt (8 MB)" in svg and str(tmp_path) not in svg


# mlp-map documents. Real ones made here by mlp-map (see fixtures/README), and small
# synthetic ones written below only for the cases named beside them.

def map_document(cells, caches=(), **top):
    """A document of the mlp-map schema around the given cells."""
    whole = {"schema": "mlp-map", "schema_version": 1, "complete": True,
             "stopped_by": "confirmed",
             "context": {"cpu_model": "test", "caches": list(caches)},
             "settings": {}, "buffers": [], "cells": cells}
    whole.update(top)
    return whole


def map_cell(size, k, best_s, kernel="chase", pages="4k", steps=1000, confirmed=True):
    return {"kernel": kernel, "pages": pages, "size_bytes": size, "k": k, "steps": steps,
            "best_s": best_s, "median_s": best_s, "samples_s": [best_s], "slow_samples": 0,
            "checksum": 1, "confirmed": confirmed, "ns_per_read": None,
            "reads_in_flight": None}


def staircase(latency_by_size, parallel=8, ks=(1, 2, 4, 8, 16)):
    """Cells whose latency of one chain is given per size, reads in flight up to parallel."""
    return [map_cell(size, k, k * 1000 * latency * 1e-9 / min(k, parallel))
            for size, latency in latency_by_size.items() for k in ks]


GOOD_MAP = map_document(staircase({2 ** 14: 1.0, 2 ** 16: 1.0, 2 ** 18: 4.0, 2 ** 20: 4.0}))
MAP_CSV_COLUMNS = ["kernel", "pages", "size_bytes", "large_page_fraction", "k", "steps",
                   "best_s", "median_s", "samples", "slow_samples", "checksum", "confirmed",
                   "ns_per_read", "reads_in_flight"]
MAP_CSV_COLUMNS_V2 = MAP_CSV_COLUMNS + ["reference_ns_per_read", "slower_than_history",
                                        "reference_runs", "core_limited", "counts", "flags"]


def map_csv(document, drop=None, columns=MAP_CSV_COLUMNS):
    """The document's cells as mlp-map writes them in CSV, without the column drop."""
    columns = [c for c in columns if c != drop]
    lines = [",".join(columns)]
    for cell in document["cells"]:
        row = {**cell, "samples": len(cell["samples_s"]), "large_page_fraction": ""}
        lines.append(",".join(csv_field(row[c]) for c in columns))
    return ("\n".join(lines) + "\n").encode()


def csv_field(value):
    if isinstance(value, bool):
        return str(int(value))
    if isinstance(value, list):
        return ";".join(value)
    return "" if value is None else str(value)


def changed(document, *path_and_value, drop=None):
    """A deep copy of the document with one field set (or dropped, for value ...)."""
    whole = json.loads(json.dumps(document))
    *path, last, value = path_and_value
    inner = whole
    for key in path:
        inner = inner[key]
    if value is ...:
        del inner[last]
    else:
        inner[last] = value
    return json.dumps(whole, indent=2).encode()


GOOD_MAP_JSON = json.dumps(GOOD_MAP, indent=2).encode()
# A version 2 map written by hand, every cell with its own steps, one buffer per case of
# the rule: at 16 KiB every cell counts (the first cache level, so all core-limited); at
# 256 KiB K = 4 has more reads in flight than chains; at 4 MiB K = 1 is unconfirmed, so
# there is no latency; at 64 MiB three of the four cells are unconfirmed, so no peak. Its
# cells' counts and flags and its curves are those of the rule, for mlp-map's tests too.
# Five rounds, the third 1.5 times slower for every cell.
MAP_V2 = FIXTURES / "map-v2.json"
V2_MAP = json.loads(MAP_V2.read_text())
MAP_ERRORS = [
    ("empty document", b"", ["empty input"]),
    ("JSON cut short", GOOD_MAP_JSON[:len(GOOD_MAP_JSON) // 2], ["not valid JSON (cut short?)"]),
    ("not JSON", b"{ schema: 1 }", ["line 1 column 3: not valid JSON"]),
    ("another document", json.dumps({"runs": []}).encode(), ["field 'schema' missing"]),
    ("unknown schema version", changed(GOOD_MAP, "schema_version", 3),
     ["field 'schema_version' is 3", "reads versions 1 and 2"]),
    ("no context", changed(GOOD_MAP, "context", ...), ["field 'context' missing"]),
    ("cell without its time", changed(GOOD_MAP, "cells", 3, "best_s", ...),
     ["field 'cells[3].best_s' missing"]),
    ("chain count as text", changed(GOOD_MAP, "cells", 0, "k", "1"),
     ["field 'cells[0].k' is '\"1\"', expected a whole number"]),
    ("chain count out of range", changed(GOOD_MAP, "cells", 2, "k", 65),
     ["cells[2]: field 'k' is 65, expected from 1 to 64"]),
    ("negative time", changed(GOOD_MAP, "cells", 1, "best_s", -1.0),
     ["cells[1]: field 'best_s' is -1.0"]),
    ("no cells", changed(GOOD_MAP, "cells", []), ["no cells"]),
    ("CSV without a column", map_csv(GOOD_MAP, drop="best_s"),
     ["line 1: column 'best_s' missing"]),
    ("CSV with a bad chain count", map_csv(GOOD_MAP).replace(b",1,", b",x,", 1),
     ["line 2: field 'k' is 'x', expected a number"]),
    ("CSV row cut short", map_csv(GOOD_MAP)[:-40], ["fewer fields than the header's 14"]),
    ("CSV header alone", map_csv(GOOD_MAP).split(b"\n")[0] + b"\n", ["no cells"]),
    ("version 2 cell without its rounds", changed(V2_MAP, "cells", 0, "sample_rounds", ...),
     ["field 'cells[0].sample_rounds' missing"]),
    ("version 2 rounds and samples differ in length",
     changed(V2_MAP, "cells", 5, "sample_rounds", [0]),
     ["cells[5]: fields 'samples_s', 'sample_rounds' and 'sample_times_s' differ in length"]),
    ("version 2 round as text", changed(V2_MAP, "cells", 1, "sample_rounds", 2, "2"),
     ["field 'cells[1].sample_rounds[2]' is '\"2\"', expected a whole number"]),
]


@pytest.mark.parametrize("data,expect", [c[1:] for c in BAD + MAP_ERRORS],
                         ids=[c[0] for c in BAD + MAP_ERRORS])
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
    first, *rest = err.splitlines()
    assert first.startswith(f"mlp-report: {f}: ")
    assert rest == [f"mlp-report: no plot written to {png}"]


def test_one_bad_map_among_good_ones(tmp_path):
    good, bad = tmp_path / "good.json", tmp_path / "bad.json"
    good.write_bytes(GOOD_MAP_JSON)
    bad.write_bytes(changed(GOOD_MAP, "schema_version", 3))
    png = tmp_path / "out.png"
    p = run([good, bad, "--plot", png])
    assert p.returncode == 1
    assert f"{good}: mlp-map document" in p.stdout.decode()
    assert f"{bad}: field 'schema_version'" in p.stderr.decode()
    assert not png.exists()


def cache(level, size, plausible=True):
    return {"level": level, "type": "data" if level == 1 else "unified", "size_bytes": size,
            "plausible": plausible, "note": "" if plausible else "too large"}


KiB, MiB = 2 ** 10, 2 ** 20
# Synthetic curves, each for a case the real map made here does not show: latency per
# size in ns, a size every doubling from 16 KiB.
THREE_STEPS = dict(zip([16 * KiB * 2 ** i for i in range(12)],
                       [1, 1, 1, 4, 4, 4, 4, 15, 15, 15, 90, 95]))
LEVEL_CASES = [
    ("every step named", THREE_STEPS,
     [cache(1, 48 * KiB), cache(2, MiB), cache(3, 8 * MiB)],
     ["L1", "L2", "L3", "main memory"], []),
    ("no reported sizes (as from a CSV)", THREE_STEPS, [],
     ["level 1", "level 2", "level 3", "level 4"], []),
    ("a reported cache with no step near it", THREE_STEPS,
     [cache(1, 48 * KiB), cache(2, MiB), cache(3, 256 * MiB)],
     ["L1", "L2", "level 3", "level 4"],
     ["the reported L3 256 MiB and the curve disagree: level 3 ends near"]),
    ("a gentle rise is no step", dict(zip([16 * KiB * 2 ** i for i in range(8)],
                                          [100 * 1.3 ** i for i in range(8)])),
     [cache(1, 48 * KiB)], ["level 1"],
     ["the reported L1 48 KiB: no step in the curve within a factor 2"]),
]


@pytest.mark.parametrize("latencies,caches,names,remarks", [c[1:] for c in LEVEL_CASES],
                         ids=[c[0] for c in LEVEL_CASES])
def test_levels_are_named_by_reported_caches_only_near_their_steps(latencies, caches,
                                                                  names, remarks):
    tool = load_tool()
    whole = map_document(staircase(latencies), caches)
    document = tool.parse_map(json.dumps(whole).encode(), "m.json", "m.json")
    tool.figure_series(document, 64)
    (series,) = document.series
    assert [level.name for level in series.levels] == names
    for text in remarks:
        assert any(text in remark for remark in series.remarks), series.remarks
    assert len(series.remarks) == len(remarks)


@pytest.mark.parametrize("data,command", [
    (DISTURBED.read_bytes(), "mlp-map --kernel bytes --size 8M --steps 8388608 --pages 4k "),
    (capture(scaled(LEVEL, range(5, 9), 1.5), mb=256),
     "mlp-map --kernel bytes --size 256M --steps 2684354 --pages 4k "),
], ids=["mlp8", "mlp256"])
def test_advice_names_the_map_that_measures_the_same_curve(data, command):
    p = run(["-"], stdin=data)
    (advice,) = [l for l in p.stdout.decode().splitlines() if l.startswith("advice:")]
    assert f"'{command}" in advice


# Real documents made here by mlp-map on a shared virtual machine (2 vCPUs, other builds
# beside every run, load average 4 to 7), then trimmed to the chain counts 1, 2, 4, 8, 16,
# 32 and 64 with one sample per cell kept: default-map (mlp-map --json --csv with its
# defaults: 16 KiB to 1 GiB, 4 KiB and 2 MiB pages interleaved), pages-4k and pages-2m
# (--pages 4k and --pages 2m at --size 16K-256M, run one after the other), and
# mlp8-map-4k (--kernel bytes --size 8M --steps 8388608 --pages 4k, untrimmed).
DEFAULT_MAP = FIXTURES / "default-map.json"
PAGES = [FIXTURES / "pages-4k.json", FIXTURES / "pages-2m.json"]


def read_maps(*files):
    runs, documents, errors = load_tool().read_inputs(list(files), None, 64)
    assert errors == [] and runs == []
    return documents


def confirmed(tmp_path, *files):
    """Copies of real documents, named alike, with every cell confirmed. On the shared
    machine here few K = 1 cells were, and a size whose K = 1 does not count has no
    latency; the levels are a matter of the curves' shapes, which stay as measured."""
    copies = []
    for file in files:
        whole = json.loads(file.read_text())
        for cell in whole["cells"]:
            cell["confirmed"] = True
        copies.append(tmp_path / file.name)
        copies[-1].write_text(json.dumps(whole))
    return copies


def test_levels_of_the_default_map_made_here(tmp_path):
    (default_map,) = confirmed(tmp_path, DEFAULT_MAP)
    (document,) = read_maps(default_map)
    for series in document.series:
        levels = {level.name: level for level in series.levels}
        for name, reported in (("L1", 48 * KiB), ("L2", MiB)):
            assert reported / 2 <= levels[name].ends_near <= reported * 2
            assert levels[name].latency > 0
        assert levels["L1"].latency < levels["L2"].latency < levels["main memory"].latency
        (remark,) = [r for r in series.remarks if "L3" in r]
        assert remark.startswith("the reported L3 508 MiB (marked implausible")
        measured = re.search(r"and the curve disagree: level 3 ends near ([\d.]+) MiB", remark)
        assert 2 <= float(measured[1]) <= 16
    out = run([default_map]).stdout.decode()
    assert re.search(r"^  L1 +16 KiB - [\d.]+ KiB +[\d.]+ ", out, re.M)
    assert "and the curve disagree: level 3 ends near" in out


def test_csv_of_a_map_reads_as_its_json(tmp_path):
    # No settings in a CSV: it is read with mlp-map's own confirm tolerance.
    whole = json.loads(DEFAULT_MAP.read_text())
    whole["settings"]["confirm_tolerance"] = load_tool().CONFIRM_TOLERANCE
    default_map = tmp_path / DEFAULT_MAP.name
    default_map.write_text(json.dumps(whole))
    from_json, from_csv = read_maps(default_map, FIXTURES / "default-map.csv")
    assert [(s.kernel, s.pages) for s in from_csv.series] == \
        [(s.kernel, s.pages) for s in from_json.series]
    for a, b in zip(from_json.series, from_csv.series):
        assert [sf.size_bytes for sf in a.sizes] == [sf.size_bytes for sf in b.sizes]
        for x, y in zip(a.sizes, b.sizes):
            assert (x.curve.ks, x.curve.disturbed) == (y.curve.ks, y.curve.disturbed)
            assert x.curve.seconds == pytest.approx(y.curve.seconds, rel=1e-4)
        # No context in a CSV: the same levels, numbered rather than named.
        assert [lv.ends_near for lv in a.levels] == [lv.ends_near for lv in b.levels]
        assert [lv.name for lv in b.levels] == [f"level {n}" for n in
                                                range(1, len(b.levels) + 1)]


def test_comparison_of_4k_and_2m_pages(tmp_path):
    pages = confirmed(tmp_path, *PAGES)
    p = run([*pages, "--json", "-"])
    assert p.returncode == 0, p.stderr
    maps = json.loads(p.stdout)["maps"]
    assert [m["series"][0]["pages"] for m in maps] == ["4k", "2m"]
    p = run([page.name for page in pages], cwd=tmp_path)
    out = p.stdout.decode()
    compared = out[out.index("comparison of 2 map series"):]
    lines = compared.splitlines()
    assert lines[1] == "context that differs:"
    assert re.search(r"^pages +4k +2m$", compared, re.M)
    assert re.search(r"^L1: ns/read +[\d.]+ +[\d.]+$", compared, re.M)
    assert re.search(r"^L2: ends near +[\d.]+ KiB +[\d.]+ KiB$", compared, re.M)
    small, large = (m["series"][0]["sizes"] for m in maps)
    ratios = re.findall(r"^ +([\d.]+ [KMG]iB) +([\d.]+|n/a) +([\d.]+|n/a)$",
                        compared[compared.index("pages-2m.json / pages-4k.json"):], re.M)
    assert len(ratios) == len(small) == 29
    for (size, latency, _), a, b in zip(ratios, small, large):
        assert float(latency) == pytest.approx(b["latency_ns"] / a["latency_ns"], abs=0.001)
    (walk,) = [l for l in lines if l.startswith("page walk at 256 MiB, chase kernel:")]
    a, b = small[-1]["latency_ns"], large[-1]["latency_ns"]
    assert f"{a:.1f} ns per read with 4 KiB pages" in walk and f"{b:.1f} ns with 2 MiB" in walk


# Synthetic: on the shared machine here 2 MiB pages were no faster at 256 MiB, so the
# share of the page walk is shown on made-up latencies (ns, 4 KiB then 2 MiB pages).
@pytest.mark.parametrize("small,large,text", [
    (321, 221, "the page walk takes 31 % of a read with 4 KiB pages"),
    (300, 330, "2 MiB pages are 10 % slower here, so this pair shows no share"),
])
def test_page_walk_share(tmp_path, small, large, text):
    files = []
    for pages, latency in (("4k", small), ("2m", large)):
        cells = [map_cell(size, 1, 1000 * latency * 1e-9, pages=pages)
                 for size in (128 * MiB, 256 * MiB)]
        files.append(tmp_path / f"{pages}.json")
        files[-1].write_text(json.dumps(map_document(cells)))
    out = run(files).stdout.decode()
    assert f"page walk at 256 MiB, chase kernel: {small:.1f} ns per read" in out
    assert text in out


# A cell that mlp-map could not confirm, or found slower than the machine's earlier runs.
@pytest.mark.parametrize("field,value", [("confirmed", False), ("slower_than_history", True)])
def test_cells_flagged_by_mlp_map_are_left_out_of_the_figures(tmp_path, field, value):
    # Synthetic: reads in flight 8 from K = 8; K = 16 flagged and faster than it is.
    cells = staircase({2 ** 20: 4.0})
    cells[-1]["best_s"] *= 0.5          # K = 16: twice the reads in flight, flagged
    cells[-1][field] = value
    f = tmp_path / "map.json"
    f.write_text(json.dumps(map_document(cells)))
    out = run([f]).stdout.decode()
    assert re.search(r"^ +1 MiB +4\.00 +8\.00 +8 +8 +[\d.]+  16 +-$", out, re.M)
    assert "flagged: 1 cells do not count (1 " in out


def test_map_plot_shows_levels_caches_knees_and_flags(tmp_path):
    tool = load_tool()
    pages = confirmed(tmp_path, *PAGES)
    documents = read_maps(*pages)
    fig = tool.draw_map(documents)
    latency_ax, peak_ax, *heat_maps = fig.axes[:2] + [
        ax for ax in fig.axes[2:] if ax.get_title(loc="left").startswith("reads in flight")]
    assert [l.get_label() for l in latency_ax.get_lines() if l.get_marker() == "."] == \
        ["pages-4k.json", "pages-2m.json"]
    names = [ax for ax in latency_ax.child_axes]
    assert [t.get_text() for t in names[0].get_xticklabels()] == \
        ["L1 48K", "L2 1M", "L3 508M (implausible)"]
    assert len(heat_maps) == 2
    for ax, document in zip(heat_maps, documents):
        (series,) = document.series
        (knees,) = [l for l in ax.get_lines() if l.get_marker() == "o"]
        assert len(knees.get_xdata()) == sum(1 for sf in series.sizes if sf.curve.knee_k)
        (hatched,) = ax.collections
        flagged = sum(len(sf.curve.disturbed) + len(sf.unmeasured) for sf in series.sizes)
        assert len(hatched.get_paths()) == flagged
    for suffix, magic in ((".png", b"\x89PNG"), (".svg", b"<?xml")):
        out = tmp_path / ("maps" + suffix)
        assert run([*pages, "--plot", out]).returncode == 0
        assert out.read_bytes().startswith(magic)


def test_table_beside_the_map_of_the_same_curve(tmp_path):
    tool = load_tool()
    mlp8_map = FIXTURES / "mlp8-map-4k.json"
    out = run([DISTURBED, mlp8_map]).stdout.decode()
    beside = out[out.index(f"{DISTURBED.name} beside mlp8-map-4k.json"):]
    runs, documents, _ = tool.read_inputs([DISTURBED, mlp8_map], None, 64)
    curve = documents[0].series[0].sizes[0].curve
    rows_ = re.findall(r"^ *(\d+) +([\d.]+)\*? +([\d.]+)\*? +([\d.]+)$", beside, re.M)
    assert [int(r[0]) for r in rows_] == curve.ks
    for (k, table, map_ns, ratio), per_read in zip(rows_, curve.per_read):
        assert float(table) == pytest.approx(runs[0].curve.per_read[int(k) - 1] * 1e9,
                                             abs=0.001)
        assert float(map_ns) == pytest.approx(per_read * 1e9, abs=0.001)
    fig = tool.draw(runs, documents)
    (line,) = [l for l in fig.axes[0].get_lines()
               if l.get_label() == "mlp8-map-4k.json: mlp-map, 8M"]
    assert list(line.get_xdata()) == curve.ks
    assert list(line.get_ydata()) == pytest.approx([p * 1e9 for p in curve.per_read])


# Per size of map-v2: ns/read, peak in flight, peak K, knee K, GB/s, flagged K and
# core-limited K, as the summary prints them.
MAP_V2_SIZES = {
    "16 KiB": ("1.00", "3.30", "8", "8", "211.20", "-", "1-2,4,8"),
    "256 KiB": ("2.00", "6.45", "8", "8", "206.45", "4", "8"),
    "4 MiB": ("n/a", "n/a", "n/a", "n/a", "n/a", "1-2,4,8", "-"),
    "64 MiB": ("80.00", "n/a", "n/a", "n/a", "n/a", "2,4,8", "-"),
}
SIZE_LINE = re.compile(r"^ *(\d+(?:\.\d)? [KMG]?i?B)" + r" +(\S+)" * 7 + "$", re.M)


def size_lines(out):
    return {m[1]: m.groups()[1:] for m in SIZE_LINE.finditer(out)}


@pytest.mark.parametrize("data", [MAP_V2.read_bytes(),
                                  map_csv(V2_MAP, columns=MAP_CSV_COLUMNS_V2)],
                         ids=["json", "csv"])
def test_one_rule_for_which_cells_count(tmp_path, data):
    f = tmp_path / "map"
    f.write_bytes(data)
    p = run([f])
    assert p.returncode == 0, p.stderr
    assert size_lines(p.stdout.decode()) == MAP_V2_SIZES


def v2_changed(size, k, **fields):
    """map-v2 with fields of one cell changed (or a setting, for size None)."""
    whole = json.loads(json.dumps(V2_MAP))
    if size is None:
        whole["settings"].update(fields)
    else:
        (cell,) = [c for c in whole["cells"] if (c["size_bytes"], c["k"]) == (size, k)]
        cell.update(fields)
    return json.dumps(whole).encode()


@pytest.mark.parametrize("data,size,line", [
    (v2_changed(16 * KiB, 1, slower_than_history=True), "16 KiB",
     ("n/a", "n/a", "n/a", "n/a", "n/a", "1-2,4,8", "1-2,4,8")),
    (v2_changed(16 * KiB, 8, best_s=None, core_limited=False), "16 KiB",
     ("1.00", "3.00", "4", "4", "192.00", "8", "1-2,4")),
    (v2_changed(64 * MiB, 8, confirmed=True), "64 MiB",
     ("80.00", "7.27", "8", "8", "5.82", "2,4", "-")),
    (v2_changed(None, None, confirm_tolerance=0.2), "256 KiB",
     ("2.00", "6.45", "8", "8", "206.45", "-", "8")),
], ids=["K = 1 slower than history: no latency", "an unmeasured cell is flagged",
        "half the cells flagged still give a peak", "the tolerance is the document's"])
def test_one_rule_at_its_edges(tmp_path, data, size, line):
    f = tmp_path / "map.json"
    f.write_bytes(data)
    assert size_lines(run([f]).stdout.decode())[size] == line


def test_the_rule_agrees_with_the_documents_own_figures():
    p = run([MAP_V2, "--json", "-"])
    assert p.returncode == 0, p.stderr
    ((series,),) = [m["series"] for m in json.loads(p.stdout)["maps"]]
    for size, curve in zip(series["sizes"], V2_MAP["curves"], strict=True):
        assert size["size_bytes"] == curve["size_bytes"]
        assert size["latency_ns"] == pytest.approx(curve["latency_ns"], rel=1e-5)
        assert size["peak_reads_in_flight"] == pytest.approx(curve["peak_reads_in_flight"],
                                                             rel=1e-5)
        assert size["peak_k"] == curve["peak_k"]
        bytes_per_s = size["reads_per_s"] and size["reads_per_s"] * 64
        assert bytes_per_s == pytest.approx(curve["bytes_per_s"], rel=1e-5)
        assert (size["flagged_k"], size["core_limited_k"]) == \
            (curve["flagged_k"], curve["core_limited_k"])
        cells = [c for c in V2_MAP["cells"] if c["size_bytes"] == size["size_bytes"]]
        assert [c["k"] for c in size["cells"]] == [c["k"] for c in cells]
        for mine, theirs in zip(size["cells"], cells):
            assert mine["steps"] == theirs["steps"]
            assert mine["flags"] == theirs["flags"]
            assert (not mine["flags"]) == theirs["counts"]
            assert mine["reads_in_flight"] == pytest.approx(theirs["reads_in_flight"],
                                                            rel=1e-5)
    assert len({c["steps"] for c in V2_MAP["cells"] if c["size_bytes"] == 16 * KiB}) == 4


def v2_rounds_scaled(factors):
    """map-v2 with every sample of round r scaled by factors.get(r, 1)."""
    whole = json.loads(json.dumps(V2_MAP))
    for cell in whole["cells"]:
        cell["samples_s"] = [s * factors.get(r, 1)
                             for s, r in zip(cell["samples_s"], cell["sample_rounds"])]
    return json.dumps(whole).encode()


FIRST = V2_MAP["cells"][0]      # sampled first in every round
ROUND_STARTS = FIRST["sample_times_s"]
LAST = V2_MAP["cells"][-1]      # and last
ROUND_ENDS = [t + s for t, s in zip(LAST["sample_times_s"], LAST["samples_s"])]


@pytest.mark.parametrize("factors,ratios,text", [
    ({}, [1, 1.01, 1.5, 1.005, 1],
     f"5 rounds, median 1.005, worst 1.500 (round 2); disturbed (above 1.2): "
     f"{ROUND_STARTS[2]:.1f}-{ROUND_ENDS[2]:.1f} s (round 2)"),
    ({3: 1.3 / 1.005}, [1, 1.01, 1.5, 1.3, 1],
     f"5 rounds, median 1.010, worst 1.500 (round 2); disturbed (above 1.2): "
     f"{ROUND_STARTS[2]:.1f}-{ROUND_ENDS[3]:.1f} s (rounds 2-3)"),
    ({2: 1 / 1.5}, [1, 1.01, 1, 1.005, 1],
     "5 rounds, median 1.000, worst 1.010 (round 1); disturbed (above 1.2): none"),
], ids=["one disturbed round", "two in a row", "none"])
def test_level_of_the_machine_over_the_run(tmp_path, factors, ratios, text):
    f = tmp_path / "map.json"
    f.write_bytes(v2_rounds_scaled(factors))
    (document,) = read_maps(f)
    assert [r.number for r in document.rounds] == list(range(5))
    assert [r.ratio for r in document.rounds] == pytest.approx(ratios, abs=1e-6)
    assert [r.start_s for r in document.rounds] == ROUND_STARTS
    (line,) = [l for l in run([f]).stdout.decode().splitlines() if "level over the run" in l]
    assert line.endswith(text)
    exported = json.loads(run([f, "--json", "-"]).stdout)["maps"][0]["rounds"]
    assert [r["median_ratio"] for r in exported] == pytest.approx(ratios, abs=1e-5)
    (ax,) = [ax for ax in load_tool().draw_map([document]).axes
             if ax.get_title(loc="left").startswith("the machine's level over the run")]
    (points,) = [l for l in ax.get_lines() if l.get_label() == document.label]
    assert list(points.get_xdata()) == ROUND_STARTS
    assert list(points.get_ydata()) == pytest.approx(ratios, abs=1e-6)


def test_no_level_over_the_run_without_sample_rounds():
    (document,) = read_maps(DEFAULT_MAP)
    assert document.rounds is None
    assert "level over the run" not in run([DEFAULT_MAP]).stdout.decode()
    assert not any("level over the run" in ax.get_title(loc="left")
                   for ax in load_tool().draw_map([document]).axes)
    assert json.loads(run([DEFAULT_MAP, "--json", "-"]).stdout)["maps"][0]["rounds"] is None


def test_references_of_the_machines_history_are_counted():
    out = run([MAP_V2]).stdout.decode()
    assert "history: 12 of 16 cells have a reference, made of 1 to 3 earlier runs" in out
    assert "history:" not in run([DEFAULT_MAP]).stdout.decode()


MAP_CSV_HEADER = ["document", "kernel", "pages", "size_bytes", "k", "steps", "best_s",
                  "ns_per_read", "reads_in_flight", "counts", "flags", "core_limited",
                  "latency_ns", "peak_reads_in_flight", "peak_k", "knee_k", "bytes_per_s"]


def csv_rows(args):
    p = run([*args, "--csv", "-"])
    assert p.returncode == 0, p.stderr
    text = p.stdout.decode()
    assert text.split("\n", 1)[0] == ",".join(MAP_CSV_HEADER)
    return list(csv.DictReader(text.splitlines()))


def number_or_empty(text):
    return None if text == "" else float(text)


def test_map_csv_has_a_row_per_cell_with_its_sizes_curve():
    rows_ = csv_rows([MAP_V2])
    assert len(rows_) == len(V2_MAP["cells"])
    curves = {c["size_bytes"]: c for c in V2_MAP["curves"]}
    for row, cell in zip(rows_, V2_MAP["cells"], strict=True):
        assert row["document"] == "map-v2.json"
        assert [row[c] for c in ("kernel", "pages")] == [cell["kernel"], cell["pages"]]
        assert [int(row[c]) for c in ("size_bytes", "k", "steps")] == \
            [cell["size_bytes"], cell["k"], cell["steps"]]
        assert float(row["best_s"]) == cell["best_s"]
        assert float(row["ns_per_read"]) == pytest.approx(cell["ns_per_read"], rel=1e-5)
        assert number_or_empty(row["reads_in_flight"]) == \
            pytest.approx(cell["reads_in_flight"], rel=1e-5)
        assert (row["counts"], row["flags"], row["core_limited"]) == \
            (str(int(cell["counts"])), ";".join(cell["flags"]), str(int(cell["core_limited"])))
        curve = curves[cell["size_bytes"]]
        for column in ("latency_ns", "peak_reads_in_flight", "peak_k", "bytes_per_s"):
            assert number_or_empty(row[column]) == pytest.approx(curve[column], rel=1e-5)
    assert {row["knee_k"] for row in rows_ if row["size_bytes"] == str(16 * KiB)} == {"8"}


@pytest.mark.parametrize("data,k,expect", [
    (v2_changed(16 * KiB, 8, best_s=None, core_limited=False), 8,
     {"best_s": "", "ns_per_read": "", "reads_in_flight": "", "counts": "0",
      "flags": "unmeasured", "core_limited": "0", "peak_k": "4"}),
    (v2_changed(16 * KiB, 1, slower_than_history=True), 2,
     {"reads_in_flight": "", "counts": "0", "flags": "no_latency", "latency_ns": "",
      "peak_reads_in_flight": "", "peak_k": "", "knee_k": "", "bytes_per_s": ""}),
], ids=["an unmeasured cell", "a size without a latency"])
def test_map_csv_leaves_what_cannot_be_computed_empty(tmp_path, data, k, expect):
    f = tmp_path / "map.json"
    f.write_bytes(data)
    (row,) = [r for r in csv_rows([f]) if (r["size_bytes"], r["k"]) == (str(16 * KiB), str(k))]
    assert {column: row[column] for column in expect} == expect


def test_map_csv_of_maps_given_as_csv_and_json():
    """A version 1 CSV carries no core_limited; each document's rows are named by it."""
    given = list(csv.DictReader((FIXTURES / "default-map.csv").open()))
    rows_ = csv_rows([FIXTURES / "default-map.csv", MAP_V2])
    from_csv = [r for r in rows_ if r["document"] == "default-map.csv"]
    assert len(from_csv) == len(given)
    assert len(rows_) == len(given) + len(V2_MAP["cells"])
    key = ("kernel", "pages", "size_bytes", "k", "steps", "best_s")
    assert sorted(tuple(r[c] for c in key) for r in from_csv) == \
        sorted(tuple(r[c] for c in key) for r in given)
    assert {r["core_limited"] for r in from_csv} == {""}
    assert {(r["counts"], r["flags"] == "") for r in from_csv} == {("1", True), ("0", False)}


@pytest.mark.parametrize("files", [[DISTURBED, MAP_V2], [MAP_V2, DISTURBED]],
                         ids=["table first", "map first"])
@pytest.mark.parametrize("to_file", [True, False], ids=["file", "standard output"])
def test_csv_of_tables_and_maps_together_is_refused(tmp_path, files, to_file):
    out = tmp_path / "f.csv"
    p = run([*files, "--csv", out if to_file else "-"])
    assert p.returncode == 2
    assert p.stderr.decode().splitlines() == [
        "mlp-report: --csv takes tables or maps, not both: run mlp-report once for each"]
    assert p.stdout == b"" and not out.exists()


def test_help_speaks_of_maps_exit_statuses_and_examples():
    p = run(["--help"])
    assert p.returncode == 0
    text = p.stdout.decode()
    words = " ".join(text.split())     # argparse wraps to the terminal's width
    assert "maps of mlp-map" in words and "per map cell" in words
    statuses = re.findall(r"^  (\d+) ", text.split("exit status:")[1], re.M)
    assert statuses == ["0", "1", "2", "3", "130"]
    assert "mlp-report mlp8.txt" in text and "mlp-report map.json --csv" in text
