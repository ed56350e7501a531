"""A curve's figures, the rules for disturbed chain counts, and the one rule for which
map cells count (curves)."""

import csv
import json
import re

import pytest

from mlp_report.curves import curve_figures, disturbed_chain_counts
from mlp_report.formatting import ranges_text
from builders import (DISTURBED, KNEE, LOADED, KiB, LEVEL, MAP_CSV_COLUMNS_V2, MAP_LOADED,
                      MAP_TOGETHER, MAP_V2, MiB, STEPS, TOGETHER, V2_MAP, capture,
                      cells_changed, curve, fixture_seconds, map_csv, map_document,
                      read_maps, report, rows, scaled, staircase, v2_changed)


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
    p = report([f, "--plot", png])
    assert p.returncode == 0, p.stderr
    out = p.stdout.decode()
    table = rows(p.stdout)
    assert table[zero_at] == (0.0, None)
    assert note in out
    assert ("peak reads in flight: 10.00 at K=40" in out) == largest
    assert (table[6][1] is None) != largest
    assert png.exists()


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
    p = report([DISTURBED, "--line-bytes", 128, "--csv", tmp_path / "f.csv"])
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
    times = curve(with_changes(KNEE_FLIGHTS, changes))
    r = curve_figures(list(range(1, 65)), times, 1000, 64)
    assert (r.peak_k, r.knee_k) == (40, knee)


def flagged(seconds):
    return ranges_text(disturbed_chain_counts(seconds))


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
    assert flagged(fixture_seconds(name)) == expect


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
    assert flagged(times) == expect


# A cell that mlp-map could not confirm, or found slower than the machine's earlier runs.
@pytest.mark.parametrize("field,value", [("confirmed", False), ("slower_than_history", True)])
def test_cells_flagged_by_mlp_map_are_left_out_of_the_figures(tmp_path, field, value):
    # Synthetic: reads in flight 8 from K = 8; K = 16 flagged and faster than it is.
    cells = staircase({2 ** 20: 4.0})
    cells[-1]["best_s"] *= 0.5          # K = 16: twice the reads in flight, flagged
    cells[-1][field] = value
    f = tmp_path / "map.json"
    f.write_text(json.dumps(map_document(cells)))
    out = report([f]).stdout.decode()
    assert re.search(r"^ +1 MiB +4\.00 +8\.00 +8 +8 +[\d.]+  16 +-$", out, re.M)
    assert "flagged: 1 cells do not count (1 " in out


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
    p = report([f])
    assert p.returncode == 0, p.stderr
    assert size_lines(p.stdout.decode()) == MAP_V2_SIZES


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
    assert size_lines(report([f]).stdout.decode())[size] == line


def curve_key(figures):
    """Size, CPU and load level: what names a curve (neither is said in version 2)."""
    return figures["size_bytes"], figures.get("cpu"), figures.get("load_delay")


@pytest.mark.parametrize("file", [MAP_V2, MAP_LOADED, MAP_TOGETHER],
                         ids=["hand-written", "loaded", "together"])
def test_the_rule_agrees_with_the_documents_own_figures(file):
    document = json.loads(file.read_text())
    p = report([file, "--json", "-"])
    assert p.returncode == 0, p.stderr
    (figured,) = json.loads(p.stdout)["maps"]
    sizes = [size for series in figured["series"] for size in series["sizes"]]
    curves = {curve_key(curve): curve for curve in document["curves"]}
    assert len(sizes) == len(curves) and {curve_key(size) for size in sizes} == set(curves)
    for size in sizes:
        documented = curves[curve_key(size)]
        assert size["latency_ns"] == pytest.approx(documented["latency_ns"], rel=1e-5)
        assert size["peak_reads_in_flight"] == pytest.approx(documented["peak_reads_in_flight"],
                                                             rel=1e-5)
        assert size["peak_k"] == documented["peak_k"]
        bytes_per_s = size["reads_per_s"] and size["reads_per_s"] * 64
        assert bytes_per_s == pytest.approx(documented["bytes_per_s"], rel=1e-5)
        assert (size["flagged_k"], size["core_limited_k"]) == \
            (documented["flagged_k"], documented["core_limited_k"])
        assert size.get("load_bytes_per_s") == \
            pytest.approx(documented.get("load_bytes_per_s"), rel=1e-5)
        cells = [c for c in document["cells"] if curve_key(c) == curve_key(size)]
        assert [c["k"] for c in size["cells"]] == [c["k"] for c in cells]
        for mine, theirs in zip(size["cells"], cells):
            assert mine["steps"] == theirs["steps"]
            assert mine["flags"] == theirs["flags"]
            assert (not mine["flags"]) == theirs["counts"]
            assert mine["reads_in_flight"] == pytest.approx(theirs["reads_in_flight"],
                                                            rel=1e-5)
    assert figured.get("machine_curves", []) == [
        {**machine, "load_delay": None,
         "reads_in_flight": pytest.approx(machine["reads_in_flight"], rel=1e-5),
         "peak_reads_in_flight": pytest.approx(machine["peak_reads_in_flight"], rel=1e-5)}
        for machine in document.get("machine_curves", [])]
    if file == MAP_V2:
        assert len({c["steps"] for c in V2_MAP["cells"] if c["size_bytes"] == 16 * KiB}) == 4


@pytest.mark.parametrize("document,match,name,kept", [
    (LOADED, {"size_bytes": 8 * MiB, "load_delay": 0}, "load delay 0", "no load"),
    (TOGETHER, {"size_bytes": 8 * MiB, "cpu": 1}, "CPU 1", "CPU 0"),
], ids=["a load level", "a CPU"])
def test_a_curves_latency_is_its_own_k_1(tmp_path, document, match, name, kept):
    """K = 1 unconfirmed at one level or CPU of a buffer: that curve has no latency, and
    so neither reads in flight nor a peak; the buffer's other curves keep theirs."""
    f = tmp_path / "map.json"
    f.write_bytes(cells_changed(document, {**match, "k": 1}, confirmed=False))
    (figured,) = read_maps(f)
    (changed_curve,) = [sf for s in figured.series if s.condition == name for sf in s.sizes
                        if sf.size_bytes == 8 * MiB]
    (kept_curve,) = [sf for s in figured.series if s.condition == kept for sf in s.sizes
                     if sf.size_bytes == 8 * MiB]
    assert (changed_curve.curve.latency, changed_curve.curve.peak) == (None, None)
    assert changed_curve.flags[1] == ["unconfirmed", "no_latency"]
    assert changed_curve.flags[32] == ["no_latency"]
    assert kept_curve.curve.latency is not None and kept_curve.flags == {}
