"""The plots of runs and of maps (plots)."""

import pytest

import json

from mlp_report import plots
from mlp_report.inputs import read_inputs
from mlp_report.several_curves import loaded_latencies
from builders import (CEILING_PASSED, DISTURBED, FIXTURES, KiB, MAIN_MEMORY,
                      MAP_CSV_COLUMNS_V6, MAP_LOADED, MAP_TOGETHER, MAP_V4, PAGES,
                      PREFETCHED_GBPS, PREFETCHED_MAP, QUICK_V8, QUICK_V8_PREFETCHED, V6_LEVELS,
                      V6_MAP, V8_MAP, MiB, confirmed, map_csv, map_document, read_maps, report,
                      v3_cell, v3_curve, v3_document, v6_map)


TWO = ["machine-a-mlp8.txt", "machine-b-mlp8.exe.txt"]


@pytest.mark.parametrize("suffix,magic", [(".png", b"\x89PNG"), (".svg", b"<?xml")])
def test_two_runs_on_one_plot(tmp_path, suffix, magic):
    out = tmp_path / ("cmp" + suffix)
    p = report([*TWO, "--plot", out], cwd=FIXTURES)
    assert p.returncode == 0, p.stderr
    data = out.read_bytes()
    assert data.startswith(magic)
    if suffix == ".svg":
        for name in TWO:
            assert name.encode() in data
    assert [f.name for f in tmp_path.iterdir()] == [out.name], "one plot for runs"


def test_plot_lines_follow_the_runs(tmp_path):
    runs, _, errors = read_inputs([FIXTURES / n for n in TWO], None, 64)
    assert errors == []
    fig = plots.draw(runs)
    left, right = fig.axes
    for ax, values in ((left, lambda r: [p * 1e9 for p in r.curve.per_read]),
                       (right, lambda r: r.curve.flight)):
        lines = [l for l in ax.get_lines() if l.get_label().startswith("machine")]
        assert [l.get_label() for l in lines] == [f"{n} (8 MB)" for n in TWO]
        for line, r in zip(lines, runs):
            assert list(line.get_xdata()) == list(range(1, 65))
            assert list(line.get_ydata()) == pytest.approx(values(r))


def test_plot_names_runs_by_file_and_marks_disturbed_ones(tmp_path):
    for sub in ("a", "b"):
        (tmp_path / sub).mkdir()
        (tmp_path / sub / "run.txt").write_bytes(DISTURBED.read_bytes())
    runs, _, _ = read_inputs([tmp_path / "a/run.txt", tmp_path / "b/run.txt"], None, 64)
    fig = plots.draw(runs)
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


def test_map_plot_shows_levels_caches_knees_and_flags(tmp_path):
    pages = confirmed(tmp_path, *PAGES)
    documents = read_maps(*pages)
    fig = plots.draw_map(documents)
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
        assert len(knees.get_xdata()) == sum(1 for buffer in series.sizes if buffer.curve.knee_k)
        (hatched,) = ax.collections
        flagged = sum(len(buffer.curve.disturbed) + len(buffer.unmeasured)
                      for buffer in series.sizes)
        assert len(hatched.get_paths()) == flagged
    for suffix, magic in ((".png", b"\x89PNG"), (".svg", b"<?xml")):
        out = tmp_path / ("maps" + suffix)
        assert report([*pages, "--plot", out]).returncode == 0
        assert out.read_bytes().startswith(magic)
        for beside in ("maps-latency-bandwidth", "maps-ceilings"):
            assert (tmp_path / (beside + suffix)).read_bytes().startswith(magic)
        assert not (tmp_path / ("maps-throughput" + suffix)).exists(), "only on request"


def test_loaded_map_plot_draws_latency_and_peak_against_the_loads_rate():
    (loaded,) = read_maps(MAP_LOADED)
    latency_ax, peak_ax = plots.draw_map([loaded]).axes
    for ax, figure in ((latency_ax, lambda buffer: buffer.curve.latency * 1e9),
                       (peak_ax, lambda buffer: buffer.curve.peak)):
        assert ax.get_xlabel() == "background load (GB/s)"
        lines = ax.get_lines()
        assert [l.get_label() for l in lines] == ["8M", "256M"]
        for line, across_loads in zip(lines, loaded_latencies(loaded)):
            assert list(line.get_xdata()) == pytest.approx(
                [buffer.load_bytes_per_s / 1e9 for buffer in across_loads.points])
            assert list(line.get_ydata()) == \
                pytest.approx([figure(buffer) for buffer in across_loads.points])


def test_together_map_plot_draws_each_cpu_and_the_machine():
    (together,) = read_maps(MAP_TOGETHER)
    axes = plots.draw_map([together]).axes
    assert len(axes) == len(together.machine_curves) == 2
    for ax, machine in zip(axes, together.machine_curves):
        lines = {l.get_label(): l for l in ax.get_lines()}
        assert list(lines)[:3] == ["CPU 0", "CPU 1", "machine (sum)"]
        assert list(lines["machine (sum)"].get_ydata()) == pytest.approx(machine.flight)
        assert list(lines["CPU 0"].get_xdata()) == machine.ks


def test_maps_with_several_curves_per_buffer_are_not_plotted_with_others(tmp_path):
    png = tmp_path / "maps.png"
    p = report([MAP_LOADED, FIXTURES / "map-v2.json", "--plot", png])
    assert p.returncode == 1 and list(tmp_path.iterdir()) == []
    assert p.stderr.decode().startswith("mlp-report: maps measured at load levels or on "
                                        "several CPUs make another plot than other maps")


def test_latency_bandwidth_plot_draws_each_size_through_its_counting_cells(tmp_path):
    """A point per K at 64 bytes / ns per read and K x ns per read; a cell that does not
    count is left out; the sizes' colours on one colour bar."""
    cells = v3_curve(MiB, {1: 10.0, 2: 10.5, 4: 12.0}) + [
        v3_cell(MiB, 8, 2.5, confirmed=False), *v3_curve(256 * MiB, MAIN_MEMORY)]
    f = tmp_path / "map.json"
    f.write_text(json.dumps(v3_document(cells)))
    (document,) = read_maps(f)
    fig = plots.draw_latency_bandwidth([document])
    ax, bar = fig.axes
    assert ax.get_title(loc="left") == "map.json, chase 4k"
    assert (ax.get_xscale(), ax.get_yscale()) == ("log", "log")
    lines = [line for line in ax.get_lines() if line.get_marker() == "."]
    assert [line.get_label() for line in lines] == ["1M", "256M"]
    for line, loaded in zip(lines, [{1: 10.0, 2: 10.5, 4: 12.0}, MAIN_MEMORY]):
        assert list(line.get_xdata()) == \
            pytest.approx([64 / (ns / k) for k, ns in loaded.items()])
        assert list(line.get_ydata()) == pytest.approx(list(loaded.values()))
    assert lines[0].get_color() != lines[1].get_color()
    knees = [line for line in ax.get_lines() if line.get_marker() == "o"]
    assert [(list(line.get_ydata()), line.get_color()) for line in knees] == \
        [([pytest.approx(12.0)], lines[0].get_color()), ([pytest.approx(250.0)],
                                                         lines[1].get_color())]
    assert [text.get_text() for text in ax.texts] == [f"K {k}" for k in MAIN_MEMORY]
    assert bar.get_ylabel() == "working set (buffer size)"
    assert [t.get_text() for t in bar.get_yticklabels()] == ["1M", "4M", "16M", "64M", "256M"]


def test_latency_bandwidth_plot_has_an_axes_per_series():
    loaded, together = read_maps(MAP_LOADED, MAP_TOGETHER)
    for mlp_map in (loaded, together):
        *axes, _ = plots.draw_latency_bandwidth([mlp_map]).axes
        assert [ax.get_title(loc="left") for ax in axes] == [s.name for s in mlp_map.series]


def test_throughput_plot_draws_the_chains_below_the_line_reads_per_size(tmp_path):
    """An axes per size: the chains' GB/s per K (64 bytes / ns per read) over the cells
    that count, the independent and the streaming reads' GB/s across it, named. Beside
    map-v4, a version 3 map of 128 KiB: no line reads, and each line named by its map."""
    cells = v3_curve(128 * KiB, {1: 5.0, 2: 5.0, 4: 6.0}) + [
        v3_cell(128 * KiB, 8, 1.0, confirmed=False)]
    f = tmp_path / "v3.json"
    f.write_text(json.dumps(v3_document(cells)))
    fig = plots.draw_throughput(read_maps(MAP_V4))
    assert [ax.get_title(loc="left") for ax in fig.axes] == \
        ["16 KiB: L1, core", "32 KiB: L1, core", "128 KiB: L2, reads in flight"]
    l2 = fig.axes[2]
    chains, independent, streaming = l2.get_lines()
    assert [line.get_label() for line in l2.get_lines()] == \
        ["chains", "independent reads", "streaming"]
    assert (list(chains.get_xdata()), list(chains.get_ydata())) == \
        ([1, 2, 4, 8], pytest.approx([16.0, 32.0, 64.0, 80.0]))
    assert (list(independent.get_ydata()), list(streaming.get_ydata())) == \
        ([pytest.approx(128.0)] * 2, [pytest.approx(256.0)] * 2)
    assert (independent.get_linestyle(), streaming.get_linestyle()) == ("--", ":")
    assert [text.get_text() for text in l2.texts] == \
        ["independent reads 128 GB/s", "streaming 256 GB/s"]
    axes = plots.draw_throughput(read_maps(MAP_V4, f)).axes
    assert [ax.get_title(loc="left") for ax in axes] == ["16 KiB: L1, core", "32 KiB: L1, core",
                                                         "128 KiB"]
    lines = {line.get_label(): line for line in axes[2].get_lines()}
    assert list(lines) == ["map-v4.json: chains", "map-v4.json: independent reads",
                           "map-v4.json: streaming", "v3.json: chains"]
    assert list(lines["v3.json: chains"].get_ydata()) == pytest.approx([12.8, 25.6, 64 * 4 / 6])
    assert lines["v3.json: chains"].get_color() != lines["map-v4.json: chains"].get_color()


KINDS = ["the chains' peak", "independent reads", "streaming reads", "writes",
         "non-temporal writes", "line writes"]
RISING = "still rising at the largest K"


def band_edges(patch):
    """The left and right data x of a shaded band (a polygon or a rectangle, as matplotlib
    draws axvspan)."""
    xs = patch.get_patch_transform().transform(patch.get_path().vertices)[:, 0]
    return min(xs), max(xs)


def test_ceilings_plot_draws_the_chains_beside_every_ceiling_per_series(tmp_path):
    """A panel per page size: per kind a line through the sizes at GB/s of 64-byte lines,
    the chains' peak 64 bytes x reads in flight / latency, marked where still rising (in L3,
    20 reads in flight at K = 32, 16 at 16); mlp-map's levels shaded over their sizes, the
    sizes between them not, each named with its verdict; one legend."""
    f = tmp_path / "map.json"
    f.write_text(json.dumps(V6_MAP))
    fig = plots.draw_ceilings(read_maps(f))
    assert [ax.get_title(loc="left") for ax in fig.axes] == ["map.json chase 4k",
                                                             "map.json chase 2m"]
    assert "streaming with 64-byte loads and stores (avx512)" in fig._suptitle.get_text()
    for ax, rows in zip(fig.axes, V6_LEVELS.values()):
        assert (ax.get_xscale(), ax.get_yscale()) == ("log", "log")
        lines = {line.get_label(): line for line in ax.get_lines()}
        assert list(lines) == KINDS + [RISING]
        sizes = [size for _, level_sizes, *_ in rows for size in level_sizes]
        assert list(lines["the chains' peak"].get_xdata()) == sizes
        l3 = [2 * MiB << n for n in range(4)]
        assert list(lines[RISING].get_xdata()) == l3
        assert list(lines[RISING].get_ydata()) == pytest.approx([64 * 20 / 15.0] * 4)
        assert list(lines["the chains' peak"].get_ydata()) == pytest.approx(
            [64 * flight / ns for _, level_sizes, ns, flight, _, _ in rows for _ in level_sizes])
        for walk, kind in zip(("independent", "streaming", "writes", "non-temporal writes",
                               "line writes"), KINDS[1:]):
            assert list(lines[kind].get_ydata()) == pytest.approx(
                [ceilings[walk] for _, level_sizes, _, _, ceilings, _ in rows
                 for _ in level_sizes])
        levels = [(name, level_sizes, verdict) for name, level_sizes, *_, verdict in rows
                  if name]
        assert len(ax.patches) == len(levels)
        for patch, (_, level_sizes, _) in zip(ax.patches, levels):
            left, right = band_edges(patch)
            assert left < level_sizes[0] and level_sizes[-1] < right
            assert not left < MiB < right and not left < 32 * MiB < right
        assert [text.get_text().replace("\n", " ") for text in ax.texts] == \
            [text for name, _, verdict in levels for text in (name, verdict)]
        assert [label.get_text() for label in ax.get_xticklabels()] == \
            ["16 KiB", "64 KiB", "256 KiB", "1 MiB", "4 MiB", "16 MiB", "64 MiB", "256 MiB",
             "1 GiB"]
    legends = [ax.get_legend() for ax in fig.axes if ax.get_legend()]
    assert [[text.get_text() for text in legend.get_texts()] for legend in legends] == \
        [[KINDS[0], RISING, *KINDS[1:]]]


def test_ceilings_plot_draws_what_each_series_has(tmp_path):
    """Beside map-v4 (its line reads alone, mlp-map's levels), a CSV of version 6 with the
    line writes alone: no levels in a CSV, so the report's own are shaded, with the verdicts
    its curves give; a panel per series, two to a row, all on the same axes; the legend
    names every kind drawn."""
    f = tmp_path / "map.csv"
    f.write_bytes(map_csv(v6_map(writes=("line writes",)), columns=MAP_CSV_COLUMNS_V6))
    v4, six = read_maps(MAP_V4, f)
    fig = plots.draw_ceilings([v4, six])
    assert len(fig.axes) == 3
    drawn = [[line.get_label() for line in ax.get_lines()] for ax in fig.axes]
    assert drawn == [KINDS[:3] + [RISING], KINDS[:3] + ["line writes", RISING],
                     KINDS[:3] + ["line writes", RISING]]
    # On axes from 16 KiB to 1 GiB the band of 128 KiB is narrow: a word a line.
    assert [text.get_text() for text in fig.axes[0].texts] == ["L1", "core", "L2",
                                                               "reads\nin\nflight"]
    for ax, series in zip(fig.axes[1:], six.series):
        assert [text.get_text().replace("\n", " ") for text in ax.texts] == \
            [text for level in series.levels for text in (level.name, level.verdict)]
        assert ax.texts[0].get_text() == "level 1"
    (legend,) = [ax.get_legend() for ax in fig.axes if ax.get_legend()]
    assert [text.get_text() for text in legend.get_texts()] == \
        [KINDS[0], RISING, *KINDS[1:3], "line writes"]


def test_the_pictures_draw_the_streaming_ceiling_the_faster_streaming_read(tmp_path):
    """Of PREFETCHED_MAP: against the size, one line of the streaming reads, the faster of
    the two at each size, and no line of its own for the prefetched one; against K, mlp-map's
    quick map at 16 MiB below its prefetched streaming read's 122 GB/s, not the 110 of the
    hardware's prefetchers alone."""
    f = tmp_path / "map.json"
    f.write_text(json.dumps(PREFETCHED_MAP))
    fig = plots.draw_ceilings(read_maps(f))
    for ax, rows in zip(fig.axes, V6_LEVELS.values(), strict=True):
        lines = {line.get_label(): line for line in ax.get_lines()}
        assert list(lines) == KINDS + [RISING]
        assert list(lines["streaming reads"].get_ydata()) == pytest.approx(
            [max(ceilings["streaming"], PREFETCHED_GBPS[level or level_sizes[0]])
             for level, level_sizes, _, _, ceilings, _ in rows for _ in level_sizes])
    (ax,) = plots.draw_throughput(read_maps(QUICK_V8_PREFETCHED)).axes
    assert [text.get_text() for text in ax.texts] == \
        ["independent reads 95.8 GB/s", "streaming 122 GB/s"]


def test_the_pictures_mark_the_peaks_still_rising_and_the_ceilings_passed(tmp_path):
    """Of V8_MAP: L3's peaks, still rising, marked against the size (20 reads in flight), in
    the heat maps (at K = 32) and against the ceilings; the levels of "ceiling passed" so
    named in their bands, and the verdict in the ceilings' key; every file drawn."""
    f = tmp_path / "map.json"
    f.write_text(json.dumps(V8_MAP))
    maps = read_maps(f)
    l3 = [2 * MiB << n for n in range(4)]
    fig = plots.draw_map(maps)
    peak_ax = fig.axes[1]
    rising = [line for line in peak_ax.get_lines() if line.get_label() == RISING]
    assert [(list(line.get_xdata()), list(line.get_ydata())) for line in rising] == \
        [(l3, pytest.approx([20.0] * 4))] * 2
    heat_maps = [ax for ax in fig.axes if ax.get_title(loc="left").startswith("reads in")]
    for ax, series in zip(heat_maps, maps[0].series, strict=True):
        (marks,) = [line for line in ax.get_lines() if line.get_marker() == "^"]
        columns = [n for n, buffer in enumerate(series.sizes) if buffer.size_bytes in l3]
        assert (list(marks.get_xdata()), list(marks.get_ydata())) == (columns, [5] * 4)
    fig = plots.draw_ceilings(maps)
    for ax, (pages, rows) in zip(fig.axes, V6_LEVELS.items()):
        assert [text.get_text() for text in ax.texts] == [
            text for name, *_, verdict in rows if name
            for text in (name, "ceiling passed" if (pages, name) in CEILING_PASSED else verdict)]
    (legend,) = [ax.get_legend() for ax in fig.axes if ax.get_legend()]
    assert legend.get_title().get_text().endswith("\nceiling passed: past one, held by none")
    png = tmp_path / "map.png"
    p = report([f, "--plot", png, "--per-size-panels"])
    assert p.returncode == 0, p.stderr
    assert sorted(out.name for out in tmp_path.glob("*.png")) == [
        "map-ceilings.png", "map-latency-bandwidth.png", "map-throughput.png", "map.png"]


# The chain counts of mlp-map's quick map, and of a map of one size, measured at every K to
# 64 and beyond it to 128.
QUICK_KS = [1, 2, 4, 8, 16, 24, 32, 48, 64, 96, 128]
ONE_SIZE_KS = list(range(1, 65)) + [72, 80, 88, 96, 112, 128]


def one_size_map(tmp_path):
    """A version 8 map of 16 MiB at ONE_SIZE_KS, each chain waiting 12 ns up to K = 40."""
    f = tmp_path / "one.json"
    f.write_text(json.dumps(map_document(
        v3_curve(16 * MiB, {k: 12.0 * max(1, k / 40) for k in ONE_SIZE_KS}), schema_version=8)))
    return f


@pytest.mark.parametrize("document,heat_map,axis", [
    (lambda _: QUICK_V8, QUICK_KS, QUICK_KS),
    (one_size_map, [1, 8, 16, 32, 64, 128], [1, 2, 4, 8, 16, 32, 64, 128]),
], ids=["the quick map's", "every K of one size"])
def test_the_pictures_take_chain_counts_to_128(tmp_path, document, heat_map, axis):
    """Every K measured labelled, or of more than 16 the powers of two and the largest: on
    the heat map's rows those far enough apart, on the throughput's log axis and beside the
    latency-bandwidth curve all of them."""
    maps = read_maps(document(tmp_path))
    fig = plots.draw_map(maps)
    (heat,) = [ax for ax in fig.axes if ax.get_title(loc="left").startswith("reads in")]
    assert [label.get_text() for label in heat.get_yticklabels()] == [str(k) for k in heat_map]
    (ax,) = plots.draw_throughput(maps).axes
    assert [label.get_text() for label in ax.get_xticklabels()] == [str(k) for k in axis]
    ax, _ = plots.draw_latency_bandwidth(maps).axes
    assert [text.get_text() for text in ax.texts] == [f"K {k}" for k in axis]
