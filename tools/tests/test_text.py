"""The runs' summaries, their comparison, and a run beside a map (text)."""

import re

import pytest

from mlp_report import plots
from mlp_report.inputs import read_inputs
from builders import (DISTURBED, FIXTURES, KNEE, LEVEL, STEPS, capture, fixture_seconds,
                      report, rows, scaled)


@pytest.mark.parametrize("mb", [8, 256])
@pytest.mark.parametrize("nl", ["\n", "\r\n"], ids=["LF", "CRLF"])
def test_summary_figures(tmp_path, mb, nl):
    f = tmp_path / "run.txt"
    f.write_bytes(capture(KNEE, mb, nl))
    p = report([f])
    assert p.returncode == 0, p.stderr
    out = p.stdout.decode()
    assert f"{mb} MB buffer, {STEPS[mb]} steps per chain" in out
    table = rows(p.stdout)
    assert sorted(table) == list(range(1, 65))
    for k in (1, 2, 10, 64):
        per_read_ns = KNEE[k - 1] / (k * STEPS[mb]) * 1e9
        assert table[k][0] == pytest.approx(per_read_ns, abs=0.001)
    assert [table[k][1] for k in (1, 5, 9, 10, 39, 40, 64)] == \
        [1.0, 5.0, 8.5, 9.6, 9.6, 10.0, 9.9]
    assert f"latency: {KNEE[0] / STEPS[mb] * 1e9:.3f} ns at K=1 " in out
    assert "peak reads in flight: 10.00 at K=40 " in out
    assert "knee: K=10 " in out


def test_a_disturbed_t1_leaves_the_latency_to_the_others():
    out = report([FIXTURES / "linux-loaded-mlp8.txt"]).stdout.decode()
    assert "disturbed: K = 1, 15-21, " in out
    t = fixture_seconds("linux-loaded-mlp8.txt")
    assert min(range(2, 15), key=lambda k: t[k - 1]) == 5
    assert f"latency: {t[4] / STEPS[8] * 1e9:.3f} ns at K=5 " in out
    assert "one chain alone: n/a (t(1) is disturbed)" in out


def test_disturbed_ranges_are_marked_and_explained():
    out = report([DISTURBED]).stdout.decode()
    marked = [int(m[1]) for m in re.finditer(r"^\s*(\d+)\s.*  disturbed$", out, re.M)]
    assert marked == list(range(46, 53))
    lines = out.splitlines()
    at = lines.index(next(l for l in lines if l.startswith("disturbed: K = 46-52:")))
    assert lines[at + 1].startswith("advice: rerun on an idle machine")
    assert len(lines) == at + 2


def test_comparison_of_two_runs():
    a, b = "machine-a-mlp8.txt", DISTURBED.name
    p = report([a, b], cwd=FIXTURES)
    assert p.returncode == 0, p.stderr
    out = p.stdout.decode()
    table = out[out.index("comparison of 2 runs"):]
    assert re.search(rf"^\s+{a}\s+{b}$", table, re.M)
    assert re.search(r"^knee K\s+\d+\s+22$", table, re.M)
    assert re.search(r"^latency K\s+\d+\s+8$", table, re.M)
    assert re.search(r"^disturbed K\s+none\s+46-52$", table, re.M)
    ta, tb = fixture_seconds(a), fixture_seconds(b)
    ratios = re.findall(r"(\d+\.\d{3})(\*?)", table[table.index(f"time / time of {a}"):])
    assert len(ratios) == 64
    for k, (ratio, mark) in enumerate(ratios, 1):
        assert float(ratio) == pytest.approx(tb[k - 1] / ta[k - 1], abs=0.0005)
        assert (mark == "*") == (46 <= k <= 52)


def test_one_run_has_no_comparison():
    assert b"comparison" not in report([DISTURBED]).stdout


@pytest.mark.parametrize("data,command", [
    (DISTURBED.read_bytes(), "mlp-map --kernel bytes --size 8M --steps 8388608 --pages 4k "),
    (capture(scaled(LEVEL, range(5, 9), 1.5), mb=256),
     "mlp-map --kernel bytes --size 256M --steps 2684354 --pages 4k "),
], ids=["mlp8", "mlp256"])
def test_advice_names_the_map_that_measures_the_same_curve(data, command):
    p = report(["-"], stdin=data)
    (advice,) = [l for l in p.stdout.decode().splitlines() if l.startswith("advice:")]
    assert f"'{command}" in advice


def test_table_beside_the_map_of_the_same_curve(tmp_path):
    mlp8_map = FIXTURES / "mlp8-map-4k.json"
    out = report([DISTURBED, mlp8_map]).stdout.decode()
    beside = out[out.index(f"{DISTURBED.name} beside mlp8-map-4k.json"):]
    runs, documents, _ = read_inputs([DISTURBED, mlp8_map], None, 64)
    curve = documents[0].series[0].sizes[0].curve
    rows_ = re.findall(r"^ *(\d+) +([\d.]+)\*? +([\d.]+)\*? +([\d.]+)$", beside, re.M)
    assert [int(r[0]) for r in rows_] == curve.ks
    for (k, table, map_ns, ratio), per_read in zip(rows_, curve.per_read):
        assert float(table) == pytest.approx(runs[0].curve.per_read[int(k) - 1] * 1e9,
                                             abs=0.001)
        assert float(map_ns) == pytest.approx(per_read * 1e9, abs=0.001)
    fig = plots.draw(runs, documents)
    (line,) = [l for l in fig.axes[0].get_lines()
               if l.get_label() == "mlp8-map-4k.json: mlp-map, 8M"]
    assert list(line.get_xdata()) == curve.ks
    assert list(line.get_ydata()) == pytest.approx([p * 1e9 for p in curve.per_read])
