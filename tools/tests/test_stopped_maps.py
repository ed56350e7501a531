"""Maps of a run stopped before every load level or CPU was measured (Ctrl-C, a short
--time-budget): what was measured is reported as in the whole run, what was not is n/a in
the text, empty in the exports and left out of the plot's lines."""

import csv
import json
import math
import re

import pytest

from mlp_report import plots
from mlp_report.several_curves import loaded_latencies
from builders import LOADED, TOGETHER, read_maps, report, stopped

LEVELS = [None, 0, 100, 1000]   # map-loaded's, in its document's order

# The levels left without a sample, and the order loaded latency then gives the levels in:
# the measured ones by the load's rate (none, 1000, 100, 0), then the others.
STOPPED_LEVELS = pytest.mark.parametrize("unsampled,order", [
    ([1000], [None, 100, 0, 1000]),
    ([100], [None, 1000, 0, 100]),
    ([0, 100, 1000], [None, 0, 100, 1000]),
    ([None], [1000, 100, 0, None]),
    (LEVELS, LEVELS),
], ids=["the last level", "a level in the middle", "only the no-load level measured",
        "all but the no-load level measured", "no level measured"])
VERSIONS = pytest.mark.parametrize("version", [2, 3], ids=["version 2", "version 3"])


def written(tmp_path, place, document, name="map.json"):
    """The document written as name in the directory place, so that documents in two
    places have the same label."""
    (tmp_path / place).mkdir(exist_ok=True)
    f = tmp_path / place / name
    f.write_text(json.dumps(document))
    return f


def whole_and_stopped(tmp_path, document, unsampled, version):
    """The document in the given version (as a whole run, and stopped with the cells for
    which unsampled holds without a sample)."""
    return (written(tmp_path, "whole", stopped(document, lambda cell: False, version)),
            written(tmp_path, "stopped", stopped(document, unsampled, version)))


def tables(stdout, title):
    """{table title: {first column: the row's other columns}} of the summary's tables whose
    title starts with title."""
    out, rows = {}, None
    for line in stdout.decode().splitlines():
        if line.startswith(title):
            rows = out.setdefault(line, {})
        elif not line.strip():
            rows = None
        elif rows is not None and line.startswith("  "):
            first, *rest = line.split()
            rows[first] = rest
    return out


def level_text(delay):
    return "none" if delay is None else str(delay)


@VERSIONS
@STOPPED_LEVELS
def test_a_stopped_loaded_run_reports_what_it_measured(tmp_path, version, unsampled, order):
    whole, part = whole_and_stopped(tmp_path, LOADED,
                                    lambda cell: cell["load_delay"] in unsampled, version)
    (mlp_map,) = read_maps(part)
    assert mlp_map.loaded
    assert [s.name for s in mlp_map.series] == [
        f"map.json chase 4k {'no load' if d is None else f'load delay {d}'}" for d in LEVELS]
    for across_loads in loaded_latencies(mlp_map):
        assert [buffer.load_delay for buffer in across_loads.points] == order
        rates = [buffer.load_bytes_per_s for buffer in across_loads.points]
        measured = len(LEVELS) - len(unsampled)
        assert rates[measured:] == [None] * len(unsampled)
        assert rates[:measured] == sorted(rates[:measured])

    expected, p = tables(report([whole]).stdout, "loaded latency"), report([part])
    assert (p.returncode, p.stderr) == (0, b"")
    assert "incomplete: stopped by interrupt" in p.stdout.decode()
    got = tables(p.stdout, "loaded latency")
    assert list(got) == ["loaded latency, chase kernel, 4k pages, 8 MiB:",
                         "loaded latency, chase kernel, 4k pages, 256 MiB:"]
    for title, rows in got.items():
        assert list(rows) == ["load"] + [level_text(d) for d in order]
        for delay in LEVELS:
            level = level_text(delay)
            assert rows[level] == (["n/a"] * 5 if delay in unsampled
                                   else expected[title][level])


@VERSIONS
@STOPPED_LEVELS
def test_a_stopped_loaded_run_plots_the_levels_it_measured(tmp_path, version, unsampled,
                                                           order):
    whole, part = whole_and_stopped(tmp_path, LOADED,
                                    lambda cell: cell["load_delay"] in unsampled, version)
    (complete,), (mlp_map,) = read_maps(whole), read_maps(part)
    measured = [d for d in order if d not in unsampled]
    latency_ax, peak_ax = plots.draw_map([mlp_map]).axes
    for ax, figure in ((latency_ax, lambda buffer: buffer.curve.latency * 1e9),
                       (peak_ax, lambda buffer: buffer.curve.peak)):
        lines = ax.get_lines()
        assert [l.get_label() for l in lines] == (["8M", "256M"] if measured else [])
        for line, across_loads in zip(lines, loaded_latencies(complete)):
            points = sorted((buffer for buffer in across_loads.points
                             if buffer.load_delay in measured),
                            key=lambda buffer: measured.index(buffer.load_delay))
            assert list(line.get_xdata()) == pytest.approx(
                [buffer.load_bytes_per_s / 1e9 for buffer in points])
            assert list(line.get_ydata()) == pytest.approx([figure(buffer) for buffer in points])
    plot = tmp_path / "stopped.png"
    p = report([part, "--plot", plot])
    assert (p.returncode, p.stderr) == (0, b"")
    assert plot.read_bytes().startswith(b"\x89PNG")
    assert (tmp_path / "stopped-latency-bandwidth.png").read_bytes().startswith(b"\x89PNG")


def csv_rows(files):
    p = report([*files, "--csv", "-"])
    assert (p.returncode, p.stderr) == (0, b"")
    return list(csv.DictReader(p.stdout.decode().splitlines()))


def json_series(files):
    p = report([*files, "--json", "-"])
    assert (p.returncode, p.stderr) == (0, b"")
    return [s for mlp_map in json.loads(p.stdout)["maps"] for s in mlp_map["series"]]


@VERSIONS
@pytest.mark.parametrize("document,curve_of,unsampled", [
    (LOADED, "load_delay", [100]),
    (LOADED, "load_delay", [None, 1000]),
    (TOGETHER, "cpu", [1]),
], ids=["loaded, a level in the middle", "loaded, the first and last levels",
        "together, one CPU"])
def test_a_stopped_runs_exports_leave_what_it_did_not_measure_empty(tmp_path, version,
                                                                   document, curve_of,
                                                                   unsampled):
    whole, part = whole_and_stopped(tmp_path, document,
                                    lambda cell: cell[curve_of] in unsampled, version)

    def place(value):
        return None if value == "" else int(value)

    expected, got = csv_rows([whole]), csv_rows([part])
    assert len(got) == len(document["cells"])
    for want, row in zip(expected, got):
        if place(row[curve_of]) in unsampled:
            assert (row["time_s"], row["latency_ns"], row["load_bytes_per_s"],
                    row["counts"], row["flags"]) == ("", "", "", "0", "unmeasured")
        else:
            assert row == want
    expected, got = json_series([whole]), json_series([part])
    for want, series in zip(expected, got):
        if series[curve_of] in unsampled:
            assert {(size["latency_ns"], size["peak_reads_in_flight"],
                     size["load_bytes_per_s"]) for size in series["sizes"]} == \
                {(None, None, None)}
        else:
            assert series == want


@VERSIONS
def test_a_stopped_together_run_reports_the_cpu_it_measured(tmp_path, version):
    whole, part = whole_and_stopped(tmp_path, TOGETHER, lambda cell: cell["cpu"] == 1,
                                    version)
    expected, p = tables(report([whole]).stdout, "together"), report([part])
    assert (p.returncode, p.stderr) == (0, b"")
    got = tables(p.stdout, "together")
    assert list(got) == list(expected)
    for title, rows in got.items():
        assert rows["0"] == expected[title]["0"]
        assert (rows["1"], rows["machine"]) == (["n/a"] * 4, ["n/a"] * 2)
    (complete,), (mlp_map,) = read_maps(whole), read_maps(part)
    for ax, machine, before in zip(plots.draw_map([mlp_map]).axes, mlp_map.machine_curves,
                                   plots.draw_map([complete]).axes):
        lines = {l.get_label(): list(l.get_ydata()) for l in ax.get_lines()}
        assert lines["CPU 0"] == [l.get_ydata() for l in before.get_lines()
                                  if l.get_label() == "CPU 0"][0].tolist()
        assert all(math.isnan(y) for name in ("CPU 1", "machine (sum)") for y in lines[name])
        assert (machine.peak, machine.peak_k) == (None, None)


def ratios(stdout):
    """{(series, the series it is held against): [(latency, peak) per size]} of the
    comparison's ratios."""
    out, rows = {}, None
    for line in stdout.decode().splitlines():
        if m := re.fullmatch(r"(.+) / (.+), per size \(n/a where either has none\):", line):
            rows = out.setdefault(m.groups(), [])
        elif rows is not None and (m := re.fullmatch(r"\s+[\d.]+ [KMG]iB\s+(\S+)\s+(\S+)",
                                                     line)):
            rows.append(m.groups())
        elif not line.strip():
            rows = None
    return out


@pytest.mark.parametrize("documents,unmeasured", [
    ([stopped(LOADED, lambda cell: cell["load_delay"] == 1000),
      stopped(LOADED, lambda cell: cell["load_delay"] == 100)],
     {"a.json chase 4k load delay 1000", "b.json chase 4k load delay 100"}),
    ([stopped(LOADED, lambda cell: cell["load_delay"] == 100, 3),
      stopped(LOADED, lambda cell: cell["load_delay"] is not None)],
     {"a.json chase 4k load delay 100", "b.json chase 4k load delay 0",
      "b.json chase 4k load delay 100", "b.json chase 4k load delay 1000"}),
    ([TOGETHER, stopped(TOGETHER, lambda cell: cell["cpu"] == 1, 3)],
     {"b.json chase 4k CPU 1"}),
], ids=["loaded, different levels stopped", "loaded, versions 3 and 2",
        "together, whole and stopped"])
def test_stopped_runs_compare(tmp_path, documents, unmeasured):
    """Each series is held against the same level or CPU of the first document: n/a where
    either was not measured."""
    files = [written(tmp_path, ".", d, name) for d, name in zip(documents, ("a.json",
                                                                            "b.json"))]
    p = report([*files, "--plot", tmp_path / "both.svg"])
    assert (p.returncode, p.stderr) == (0, b"")
    compared = ratios(p.stdout)
    assert len(compared) == 2 * len(read_maps(files[0])[0].series) - 1
    for (series, base), rows in compared.items():
        assert len(rows) == 2
        for latency, peak in rows:
            if {series, base} & unmeasured:
                assert (latency, peak) == ("n/a", "n/a")
            else:
                assert 0.8 < float(latency) < 1.25 and 0.8 < float(peak) < 1.25
    assert len(csv_rows(files)) == sum(len(d["cells"]) for d in documents)
    assert len(json_series(files)) == 2 * len(read_maps(files[0])[0].series)
