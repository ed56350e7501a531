"""The pictures of machine maps (plots.machine_latency, machine_scaling, core_to_core), the
files the command writes for them, and their CSV and JSON (machine_export)."""

import csv
import json

import pytest

from mlp_report import plots
from builders import (MACHINE, MACHINE_ONE, MACHINE_REAL, MACHINE_TWO, MACHINE_V9, MAP_V4,
                      read_maps, report)

MIXES = ["read", "3:1", "2:1", "1:1", "write"]


def lines_of(ax):
    """The axes' lines drawn through several points, by label."""
    return {line.get_label(): line for line in ax.get_lines() if len(line.get_xdata()) > 1}


def test_bandwidth_latency_of_one_machine():
    """Per mix one chain's ns against the machine's GB/s, solid, with the knee chains' thin
    dashed line of its colour and a diamond on the curve at the saturation."""
    (mlp_map,) = read_maps(MACHINE_V9)
    machine = mlp_map.document.machine
    (ax,) = plots.draw_machine_latency_bandwidth([mlp_map]).axes
    curves = [line for line in ax.get_lines() if line.get_linestyle() == "-"]
    knees = [line for line in ax.get_lines() if line.get_linestyle() == "--"]
    diamonds = [line for line in ax.get_lines() if line.get_marker() == "D"]
    assert [line.get_label() for line in curves] == [f"machine-v9.json {m}" for m in MIXES]
    for curve, knee, diamond, mix in zip(curves, knees, diamonds, machine.loaded_latency):
        assert list(curve.get_xdata()) == pytest.approx(
            [p.machine_bytes_per_s / 1e9 for p in mix.points])
        assert list(curve.get_ydata()) == [p.one_chain_ns for p in mix.points]
        assert list(knee.get_ydata()) == [p.latency_ns for p in mix.points]
        assert knee.get_color() == diamond.get_color() == curve.get_color()
        assert knee.get_linewidth() < curve.get_linewidth()
        # On the point of the highest bandwidth, which for the read mix is not the last.
        peak = max(mix.points, key=lambda p: p.machine_bytes_per_s)
        assert (diamond.get_xdata()[0], diamond.get_ydata()[0]) == \
            (pytest.approx(mix.saturation_bytes_per_s / 1e9), peak.one_chain_ns)
    assert ax.get_yscale() == "log" and ax.get_xlim()[0] == 0
    legend = [t.get_text() for t in ax.get_legend().get_texts()]
    assert legend == MIXES + ["each of K = 16 chains, per read", "saturation"]


def test_bandwidth_latency_of_a_real_machine():
    """The points joined in the order of the load, the bandwidth falling back near
    saturation; a few thousands of ns slow within the log axis beside the idle ones; the
    legend beside the axes, over no curve."""
    (mlp_map,) = read_maps(MACHINE_REAL)
    fig = plots.draw_machine_latency_bandwidth([mlp_map])
    (ax,) = fig.axes
    curves = [line for line in ax.get_lines() if line.get_marker() == "."]
    for curve, mix in zip(curves, mlp_map.document.machine.loaded_latency):
        xs = list(curve.get_xdata())
        assert xs == pytest.approx([p.machine_bytes_per_s / 1e9 for p in mix.points])
        assert xs != sorted(xs)
    latencies = [y for curve in curves for y in curve.get_ydata()]
    low, high = ax.get_ylim()
    assert ax.get_yscale() == "log" and low < min(latencies) and max(latencies) > 4000 < high
    fig.canvas.draw()
    legend, axes = ax.get_legend().get_window_extent(), ax.get_window_extent()
    assert legend.x0 > axes.x1


def test_bandwidth_latency_of_several_machines():
    """A colour per mix and a line style per machine; no knee chains' lines."""
    maps = read_maps(MACHINE_V9, MACHINE_TWO, MACHINE_ONE)
    (ax,) = plots.draw_machine_latency_bandwidth(maps).axes
    drawn = [line for line in ax.get_lines() if line.get_marker() == "."]
    assert [line.get_label() for line in drawn] == \
        [f"{m.label} {mix}" for m in maps for mix in MIXES]
    styles = [line.get_linestyle() for line in drawn]
    assert styles == ["-"] * 5 + ["--"] * 5 + [":"] * 5
    colours = [line.get_color() for line in drawn]
    assert colours[:5] == colours[5:10] == colours[10:] and len(set(colours[:5])) == 5
    # Saturation only where measured: the six CPUs' five.
    assert len([line for line in ax.get_lines() if line.get_marker() == "D"]) == 5
    legend = [t.get_text() for t in ax.get_legend().get_texts()]
    assert legend == MIXES + [m.label for m in maps] + ["saturation"]


def test_scaling():
    """Streaming and chains against the CPUs, the shares' band, the saturation's vertical
    line and a star at the verdict's CPUs."""
    (mlp_map,) = read_maps(MACHINE_V9)
    machine = mlp_map.document.machine
    (ax,) = plots.draw_machine_scaling([mlp_map]).axes
    streaming, chains, linear, saturation, star = ax.get_lines()
    assert list(streaming.get_xdata()) == [1, 2, 3, 4, 5, 6]
    assert list(streaming.get_ydata()) == pytest.approx([40, 75, 100, 110, 111, 112])
    assert list(chains.get_ydata()) == pytest.approx([20, 40, 60, 80, 90, 95])
    assert list(linear.get_ydata()) == pytest.approx([40, 80, 120, 160, 200, 240])
    assert list(saturation.get_xdata()) == [4, 4]
    assert (star.get_xdata()[0], star.get_ydata()[0]) == (5, pytest.approx(90))
    (band,) = ax.collections
    top = band.get_paths()[0].vertices[:, 1].max()
    last = machine.scaling[-1]
    assert top == pytest.approx(last.streaming_bytes_per_s * 6 * last.most_cpu_share / 1e9)
    assert ax.get_ylim()[1] < 240     # one CPU's times six runs off the top
    legend = [t.get_text() for t in ax.get_legend().get_texts()]
    assert "saturation: the streaming stops growing" in legend


def test_scaling_of_a_real_machine():
    """Still growing at all 15 CPUs, no chains reaching the verdict's share: neither the
    saturation nor the star drawn nor in the legend; a tick at each CPU count measured."""
    (ax,) = plots.draw_machine_scaling(read_maps(MACHINE_REAL)).axes
    assert len(ax.get_lines()) == 3     # streaming, chains, one CPU's times the CPUs
    assert list(ax.get_xticks()) == [1, 2, 4, 8, 15]
    assert [t.get_text() for t in ax.get_legend().get_texts()] == [
        "streaming", "chains", "streaming were every CPU as the slowest / the fastest",
        "one CPU's streaming times the CPUs"]


def test_core_to_core_grouped_and_outlined():
    """The CPUs reordered so that each handoff group is contiguous, the matrix with them,
    each group outlined; one scale for every machine; a machine without pairs says so."""
    maps = read_maps(MACHINE_V9, MACHINE_TWO, MACHINE_ONE)
    fig = plots.draw_core_to_core(maps)
    six, two, one = [ax for ax in fig.axes if ax.get_label() != "<colorbar>"]
    order = [0, 2, 4, 1, 3, 5]
    assert [t.get_text() for t in six.get_xticklabels()] == [str(c) for c in order]
    assert [t.get_text() for t in six.get_yticklabels()] == [str(c) for c in order]
    (image,) = six.get_images()
    matrix = maps[0].document.machine.core_to_core_ns
    assert image.get_array()[0][3] == matrix[0][1]
    assert image.get_array()[3][1] == matrix[1][2]
    assert [(r.get_xy(), r.get_width()) for r in six.patches] == \
        [((-0.5, -0.5), 3), ((2.5, 2.5), 3)]
    top = max(value for row in matrix for value in row if value is not None)
    assert image.get_clim() == two.get_images()[0].get_clim() == (0, top)
    assert [(r.get_xy(), r.get_width()) for r in two.patches] == [((-0.5, -0.5), 2)]
    assert not one.axison and "one CPU, no pair" in one.texts[0].get_text()


def test_core_to_core_of_a_real_machine():
    """Seven groups on 15 CPUs, one of them alone, each outlined; every pair's ns written."""
    (ax,) = [ax for ax in plots.draw_core_to_core(read_maps(MACHINE_REAL)).axes
             if ax.get_label() != "<colorbar>"]
    assert [t.get_text() for t in ax.get_xticklabels()] == \
        "0 8 9 1 10 2 6 3 4 5 7 11 12 13 14".split()
    assert [(r.get_xy()[0] + 0.5, r.get_width()) for r in ax.patches] == \
        [(0, 3), (3, 2), (5, 2), (7, 3), (10, 2), (12, 1), (13, 2)]
    assert len(ax.texts) == 15 * 14
    assert ax.get_title(loc="left") == \
        "machine-v9-real-15cpu.json, grouped by handoffs below 60 ns"


@pytest.mark.parametrize("files", [[MACHINE_V9], [MACHINE_V9, MACHINE_TWO, MACHINE_ONE],
                                   [MACHINE_ONE], [MACHINE_REAL]],
                         ids=["one", "three", "one CPU", "real"])
@pytest.mark.parametrize("suffix,magic", [(".png", b"\x89PNG"), (".svg", b"<?xml")])
def test_the_machine_pictures_are_written(tmp_path, files, suffix, magic):
    p = report([*files, "--plot", tmp_path / f"m{suffix}"])
    assert (p.returncode, p.stderr) == (0, b"")
    names = sorted(f.name for f in tmp_path.iterdir())
    assert names == [f"m-machine-{kind}{suffix}"
                     for kind in ("core-to-core", "latency-bandwidth", "scaling")]
    for name in names:
        assert (tmp_path / name).read_bytes().startswith(magic)


def test_the_machine_pictures_beside_a_map_of_cells(tmp_path):
    p = report([MACHINE_V9, MAP_V4, "--plot", tmp_path / "m.png"])
    assert p.returncode == 0, p.stderr
    assert sorted(f.name for f in tmp_path.iterdir()) == [
        "m-ceilings.png", "m-latency-bandwidth.png", "m-machine-core-to-core.png",
        "m-machine-latency-bandwidth.png", "m-machine-scaling.png", "m.png"]


def test_machine_figures_as_csv():
    """A row per point of one core, per CPU count, per point of each mix (its figures on
    each) and per pair of CPUs."""
    p = report([MACHINE_V9, MACHINE_ONE, "--csv", "-"])
    assert (p.returncode, p.stderr) == (0, b"")
    rows = list(csv.DictReader(p.stdout.decode().splitlines()))
    machine = MACHINE["machine"]
    sections = {}
    for row in rows:
        sections.setdefault((row["document"], row["section"]), []).append(row)
    assert {key: len(found) for key, found in sections.items()} == {
        ("machine-v9.json", "one core"): 6, ("machine-v9.json", "scaling"): 6,
        ("machine-v9.json", "loaded latency"): 5 * 12, ("machine-v9.json", "core to core"): 30,
        ("machine-v9-one-cpu.json", "one core"): 5, ("machine-v9-one-cpu.json", "scaling"): 1,
        ("machine-v9-one-cpu.json", "loaded latency"): 5}
    stolen = sections[("machine-v9.json", "scaling")][5]
    assert (stolen["cpus"], stolen["flags"], stolen["steal_fraction"]) == ("6", "stolen", "0.031")
    write = sections[("machine-v9.json", "loaded latency")][-1]
    mix, point = machine["loaded_latency"][4], machine["loaded_latency"][4]["points"][-1]
    assert (write["mix"], float(write["saturation_bytes_per_s"]), write["delay"],
            float(write["one_chain_ns"])) == \
        ("write", mix["saturation_bytes_per_s"], str(point["delay"]), point["one_chain_ns"])
    idle = sections[("machine-v9.json", "loaded latency")][0]
    assert (idle["delay"], idle["load_bytes_per_s"]) == ("", "0.0")
    pair = sections[("machine-v9.json", "core to core")][0]
    assert (pair["from_cpu"], pair["to_cpu"], float(pair["handoff_ns"])) == \
        ("0", "1", machine["core_to_core_ns"][0][1])
    one = sections[("machine-v9-one-cpu.json", "loaded latency")][0]
    assert one["saturation_bytes_per_s"] == one["latency_at_half_ns"] == ""


def test_machine_figures_as_json():
    (exported,) = json.loads(report([MACHINE_V9, "--json", "-"]).stdout)["maps"]
    assert exported["series"] == []
    machine = exported["machine"]
    assert machine["loaded_latency"][2]["points"] == MACHINE["machine"]["loaded_latency"][2][
        "points"]
    assert machine["core_to_core_ns"] == MACHINE["machine"]["core_to_core_ns"]
    assert [g["source"] for g in machine["cache_groups"]] == ["handoffs", "system"]
    assert "machine" not in json.loads(report([MAP_V4, "--json", "-"]).stdout)["maps"][0]


def test_csv_takes_one_kind_of_map():
    p = report([MACHINE_V9, MAP_V4, "--csv", "-"])
    assert (p.returncode, p.stdout) == (2, b"")
    assert p.stderr.decode() == ("mlp-report: --csv takes the cells of maps or the figures of "
                                 "machine maps, not both: run mlp-report once for each\n")


@pytest.mark.parametrize("field,value", [
    (None, None), ("lost_runs", 1), ("core_to_core_flags", ["stolen"])],
    ids=["none", "a lost run", "stolen handoffs"])
def test_strict_on_the_flags_of_two_cpus(tmp_path, field, value):
    """Stolen figures and runs that lost their CPU each make --strict exit with 3; the
    map is read and reported all the same."""
    whole = json.loads(MACHINE_TWO.read_text())
    if field:
        whole["machine"][field] = value
    f = tmp_path / "m.json"
    f.write_text(json.dumps(whole))
    assert report([f]).returncode == 0
    assert report([f, "--strict"]).returncode == (3 if field else 0)


def test_strict_takes_stolen_figures_as_flagged():
    assert [report([f, "--strict"]).returncode
            for f in (MACHINE_V9, MACHINE_TWO, MACHINE_REAL)] == [3, 0, 3]
