"""The one rule for a map's curves, which mlp-map follows too (curves.buffer_figures): which
cells count, the latency, reads in flight, peak and knee, and the running walk."""

import json
import re

import pytest

from mlp_report.constants import CEILING_FIELDS

from builders import (FIXTURES, KiB, LOADED, MAIN_MEMORY, MAP_CSV_COLUMNS_V2,
                      MAP_CSV_COLUMNS_V3, MAP_LOADED, MAP_TOGETHER, MAP_V2, MAP_V4, MiB,
                      PREFETCHED_MAP, QUICK_V8, QUICK_V8_PREFETCHED, TOGETHER, V2_MAP,
                      V4_MAP, V6_MAP, cells_changed, map_csv, map_document, read_maps, report,
                      staircase, v2_changed, v3_cell, v3_curve, v3_document)


def test_unconfirmed_cells_are_left_out_of_the_figures(tmp_path):
    # Synthetic: reads in flight 8 from K = 8; K = 16 unconfirmed, and faster than it is: the
    # peak at K = 8, the largest K that counts, still rising.
    cells = staircase({2 ** 20: 4.0})
    cells[-1]["best_s"] *= 0.5
    cells[-1]["confirmed"] = False
    f = tmp_path / "map.json"
    f.write_text(json.dumps(map_document(cells)))
    out = report([f]).stdout.decode()
    assert re.search(r"^ +1 MiB +4\.00 +1 +4\.00 +8\.00 +8 +8 +128\.00  16 +- +still rising$",
                     out, re.M)
    assert "flagged: 1 cells do not count (1 unconfirmed by mlp-map)" in out


# Per size of map-v2, as the summary prints them: latency ns and its K, one chain ns, peak
# in flight, peak K, knee K, GB/s, flagged K and core-limited K; then the notes. Worked
# out by hand from its cells: at 256 KiB each of 4 chains waits 1.74 ns, one chain alone
# 2.00; at 4 MiB, K = 1 unconfirmed, the latency is K = 2's. Each peak is at K = 8, its
# largest: still rising.
MAP_V2_SIZES = {
    "16 KiB": (("1.00", "1", "1.00", "3.30", "8", "4", "211.20", "-", "1-2,4,8"),
               "still rising"),
    "256 KiB": (("1.74", "4", "2.00", "5.61", "8", "8", "206.45", "-", "8"),
                "still rising; one chain alone 2.00 ns, 1.74 ns each of 4"),
    "4 MiB": (("13.00", "2", "n/a", "6.50", "8", "8", "32.00", "1", "-"), "still rising"),
    "64 MiB": (("80.00", "1", "80.00", "n/a", "n/a", "n/a", "n/a", "2,4,8", "-"), ""),
}


SIZE_LINE = re.compile(r"^ *(\d+(?:\.\d)? [KMG]?i?B)" + r" +(\S+)" * 9 + r"(?: +(.*))?$",
                       re.M)


def size_lines(out):
    """Size -> (its nine columns, its notes) from a map summary."""
    return {m[1]: (m.groups()[1:10], m[11] or "") for m in SIZE_LINE.finditer(out)}


@pytest.mark.parametrize("data", [MAP_V2.read_bytes(),
                                  map_csv(V2_MAP, columns=MAP_CSV_COLUMNS_V2)],
                         ids=["json", "csv"])
def test_a_version_2_document_is_read_by_the_rule(tmp_path, data):
    """Its best_s is the cell's figure; its own counts, flags (more_in_flight_than_chains
    at 256 KiB) and curves are not taken."""
    f = tmp_path / "map"
    f.write_bytes(data)
    p = report([f])
    assert p.returncode == 0, p.stderr
    assert size_lines(p.stdout.decode()) == MAP_V2_SIZES


@pytest.mark.parametrize("kind", ["json", "csv"])
def test_from_version_3_the_flags_are_mlp_maps_word(tmp_path, kind):
    """A cell measured and confirmed but flagged unconfirmed by mlp-map does not count: K = 16,
    16 reads in flight, is left out and the peak is K = 8's. A flag the report does not know
    is refused, naming the field: it may be a reason the cell does not count."""
    cells = v3_curve(MiB, {k: 4.0 for k in (1, 2, 4, 8, 16)})
    cells[-1]["flags"] = ["unconfirmed"]

    def written(document):
        f = tmp_path / f"map.{kind}"
        f.write_bytes(json.dumps(document).encode() if kind == "json"
                      else map_csv(document, columns=MAP_CSV_COLUMNS_V3))
        return f

    f = written(v3_document(cells))
    (figured,) = read_maps(f)
    (buffer,) = figured.series[0].sizes
    assert (buffer.cells[-1].confirmed, buffer.flags) == (True, {16: ["unconfirmed"]})
    assert (buffer.curve.peak, buffer.curve.peak_k) == (pytest.approx(8.0), 8)
    assert "flagged: 1 cells do not count (1 unconfirmed by mlp-map)" in \
        report([f]).stdout.decode()
    cells[-1]["flags"] = ["unconfirmed", "too slow"]
    p = report([written(v3_document(cells))])
    assert p.returncode == 1
    assert ("field 'cells[4].flags[1]' is '\"too slow\"', expected one of unmeasured, "
            "unconfirmed" if kind == "json" else "line 6: field 'flags' has 'too slow'") \
        in p.stderr.decode()


@pytest.mark.parametrize("data,size,line", [
    (v2_changed(16 * KiB, 1, slower_than_history=True), "16 KiB",
     (MAP_V2_SIZES["16 KiB"][0], "still rising; slower than recent runs K 1")),
    (v2_changed(16 * KiB, 8, best_s=None, core_limited=False), "16 KiB",
     (("1.00", "1", "1.00", "3.00", "4", "4", "192.00", "8", "1-2,4"), "still rising")),
    (v2_changed(64 * MiB, 8, confirmed=True), "64 MiB",
     (("80.00", "1", "80.00", "7.27", "8", "8", "5.82", "2,4", "-"), "still rising")),
    (cells_changed(V2_MAP, {"size_bytes": 4 * MiB}, confirmed=False), "4 MiB",
     (("n/a",) * 7 + ("1-2,4,8", "-"), "")),
], ids=["slower than history: a note, still counting", "an unmeasured cell is flagged",
        "half the cells flagged still give a peak", "no cell counts: no latency"])
def test_one_rule_at_its_edges(tmp_path, data, size, line):
    f = tmp_path / "map.json"
    f.write_bytes(data)
    assert size_lines(report([f]).stdout.decode())[size] == line


@pytest.mark.parametrize("kind", ["json", "csv"])
def test_the_latency_is_the_least_per_chain_latency(tmp_path, kind):
    """Main memory where one chain alone waits 290 ns per read and each of 2 to 16 chains
    229 to 259 ns: the latency is K = 8's 229 ns, so K = 2 to 32 have fewer reads in flight
    than chains (by K = 1's 290 ns they would have more), and one chain alone is said."""
    document = v3_document(v3_curve(256 * MiB, MAIN_MEMORY))
    f = tmp_path / f"map.{kind}"
    f.write_bytes(json.dumps(document).encode() if kind == "json"
                  else map_csv(document, columns=MAP_CSV_COLUMNS_V3))
    (figured,) = read_maps(f)
    c = figured.series[0].sizes[0].curve
    assert (c.latency * 1e9, c.latency_k, c.one_chain * 1e9, c.lone_chain_slower) == \
        (pytest.approx(229), 8, pytest.approx(290), True)
    assert c.flight == pytest.approx([229 / (loaded / k) for k, loaded in MAIN_MEMORY.items()])
    assert c.flight[:5] == pytest.approx([0.7897, 1.7683, 3.8008, 8.0, 14.656], abs=1e-4)
    # The peak at 32, 15.93, the largest K: still rising; 90 % of it, 14.34, first reached
    # at 16.
    assert (c.peak, c.peak_k, c.knee_k) == (pytest.approx(229 / (460 / 32)), 32, 16)
    assert size_lines(report([f]).stdout.decode())["256 MiB"] == (
        ("229.00", "8", "290.00", "15.93", "32", "16", "4.45", "-", "-"),
        "still rising; one chain alone 290 ns, 229 ns each of 8")


@pytest.mark.parametrize("loaded,latency_k,lone", [
    ({1: 100, 2: 91, 4: 95}, 2, False),             # within 10 %: not said
    ({1: 100, 2: 90, 4: 95}, 2, True),
    ({1: 100, 2: 100, 4: 100}, 1, False),           # a tie: the first K
], ids=["within the tolerance", "past it", "a tie"])
def test_a_lone_chain_is_slower_past_the_tolerance(tmp_path, loaded, latency_k, lone):
    f = tmp_path / "map.json"
    f.write_text(json.dumps(v3_document(v3_curve(256 * MiB, loaded, steps=1024))))
    (figured,) = read_maps(f)
    c = figured.series[0].sizes[0].curve
    assert (c.latency_k, c.lone_chain_slower) == (latency_k, lone)


def test_the_running_walk_gives_its_own_figure_beside_the_curve(tmp_path):
    """The running cell is not one of the curve's cells: the warm ones alone make the
    latency and reads in flight. Its time per read is said where it is off the warm
    K = 1's by more than 10 %, and not taken where it does not count."""
    warm = v3_curve(64 * MiB, {1: 17.0, 2: 20.0, 4: 30.0})
    cells = [*warm, v3_cell(64 * MiB, 1, 115.0, walk="running"),
             *v3_curve(128 * MiB, {1: 100.0, 2: 110.0}),
             v3_cell(128 * MiB, 1, 109.0, walk="running"),
             *v3_curve(256 * MiB, {1: 200.0, 2: 210.0}),
             v3_cell(256 * MiB, 1, 900.0, walk="running", confirmed=False)]
    f = tmp_path / "map.json"
    f.write_text(json.dumps(v3_document(cells)))
    (figured,) = read_maps(f)
    at_64m, at_128m, at_256m = figured.series[0].sizes
    assert at_64m.curve.ks == [1, 2, 4]
    assert (at_64m.curve.latency * 1e9, at_64m.curve.flight[0]) == (pytest.approx(17.0), 1.0)
    assert [(buffer.running and buffer.running * 1e9, buffer.running_differs)
            for buffer in (at_64m, at_128m, at_256m)] == \
        [(pytest.approx(115.0), True), (pytest.approx(109.0), False), (None, False)]
    assert [buffer.flags for buffer in (at_64m, at_128m, at_256m)] == [{}, {}, {}]
    notes = {size: line[1] for size, line in size_lines(report([f]).stdout.decode()).items()}
    assert notes == {"64 MiB": "still rising; running walk 115 ns, warm 17.0 ns",
                     "128 MiB": "still rising", "256 MiB": "still rising"}


@pytest.mark.parametrize("kind", ["json", "csv"])
def test_two_states_are_read_and_said_and_the_faster_counts(tmp_path, kind):
    cells = v3_curve(8 * MiB, {1: 17.0, 2: 18.0, 4: 24.0})
    cells[0] = v3_cell(8 * MiB, 1, 17.0, states=(17.0, 111.0))
    cells[2] = v3_cell(8 * MiB, 4, 6.0, states=(6.0, 9.5))
    document = v3_document(cells)
    f = tmp_path / f"map.{kind}"
    f.write_bytes(json.dumps(document).encode() if kind == "json"
                  else map_csv(document, columns=MAP_CSV_COLUMNS_V3))
    (figured,) = read_maps(f)
    buffer = figured.series[0].sizes[0]
    assert list(buffer.two_states) == [1, 4]
    assert [level * 1e9 for level in buffer.two_states[1]] == pytest.approx([17.0, 111.0])
    assert buffer.flags == {} and buffer.curve.latency * 1e9 == pytest.approx(17.0)
    assert size_lines(report([f]).stdout.decode())["8 MiB"][1] == \
        "still rising; two states K 1,4: 17.0 / 111 ns, faster used"


def without(cells, *fields):
    return [{key: value for key, value in cell.items() if key not in fields}
            for cell in cells]


TWO_STATES_NOTE = "two states K 4: 20.0 / 40.0 ns, faster used"
UNSTEADY_NOTE = "unsteady K 1,8: half the samples 34.6 to 92.8 ns, median used"
QUARTILES = ("lower_quartile_s", "upper_quartile_s")
CSV_BEFORE_QUARTILES = [c for c in MAP_CSV_COLUMNS_V3 if c not in QUARTILES]


@pytest.mark.parametrize("kind,given,unsteady_k", [
    ("json", lambda cells: cells, [1, 8]),
    ("json", lambda cells: without(cells, "unsteady"), [1, 8]),
    ("csv", lambda cells: cells, [1, 8]),
    ("json", lambda cells: [{**c, "unsteady": False} for c in cells], []),
    ("json", lambda cells: without(cells, "unsteady", *QUARTILES), []),
    ("csv before the quartiles", lambda cells: cells, []),
], ids=["json", "json without its verdicts", "csv", "json whose verdicts say steady",
        "json without quartiles", "csv without quartiles"])
def test_unsteady_cells_are_said_and_their_median_counts(tmp_path, kind, given, unsteady_k):
    """A warm cell whose quartiles lie 1.5 times apart or more, not in two states; its
    document's verdict where given, else the quartiles', none without them."""
    cells = [
        v3_cell(8 * MiB, 1, 60.0, quartiles=(34.6, 92.8)),
        v3_cell(8 * MiB, 2, 35.0, quartiles=(30.0, 44.0)),                  # 1.47: steady
        v3_cell(8 * MiB, 4, 20.0, states=(20.0, 40.0), quartiles=(19.0, 40.0)),
        v3_cell(8 * MiB, 8, 12.0, quartiles=(10.0, 20.0)),
        v3_cell(8 * MiB, 1, 64.0, walk="running", quartiles=(40.0, 90.0))]
    document = v3_document(given(cells))
    f = tmp_path / f"map.{kind.split()[0]}"
    f.write_bytes(json.dumps(document).encode() if kind == "json" else map_csv(
        document, columns=MAP_CSV_COLUMNS_V3 if kind == "csv" else CSV_BEFORE_QUARTILES))
    (figured,) = read_maps(f)
    buffer = figured.series[0].sizes[0]
    assert list(buffer.unsteady) == unsteady_k and list(buffer.two_states) == [4]
    if unsteady_k:
        assert [level * 1e9 for level in buffer.unsteady[1]] == pytest.approx([34.6, 92.8])
    assert buffer.flags == {} and buffer.curve.latency * 1e9 == pytest.approx(60.0)
    assert size_lines(report([f]).stdout.decode())["8 MiB"][1] == "; ".join(
        ["still rising", TWO_STATES_NOTE] + ([UNSTEADY_NOTE] if unsteady_k else []))
    p = report([f, "--json", "-"])
    (size,) = json.loads(p.stdout)["maps"][0]["series"][0]["sizes"]
    assert (size["two_states_k"], size["unsteady_k"]) == ([4], unsteady_k)


def test_slower_than_history_is_a_note_and_the_cell_still_counts(tmp_path):
    cells = v3_curve(256 * MiB, MAIN_MEMORY)
    cells[3]["slower_than_history"] = True      # K = 8, the latency's
    f = tmp_path / "map.json"
    f.write_text(json.dumps(v3_document(cells)))
    (figured,) = read_maps(f)
    buffer = figured.series[0].sizes[0]
    assert (buffer.flags, buffer.slower_than_history, buffer.curve.latency_k) == ({}, [8], 8)
    columns, notes = size_lines(report([f]).stdout.decode())["256 MiB"]
    assert columns[:3] == ("229.00", "8", "290.00")
    assert notes.endswith("; slower than recent runs K 8")
    p = report([f, "--strict"])
    assert p.returncode == 0, "a note is no flag"


def test_line_reads_are_no_chain_counts():
    """map-v4's independent and streaming reads are at K = 1 and faster per line than any
    chain: taken as chain counts they would make the latency and the reads in flight."""
    (mlp_map,) = read_maps(MAP_V4)
    for buffer in mlp_map.series[0].sizes:
        assert buffer.curve.ks == [1, 2, 4, 8]
        assert [c.walk for c in buffer.cells] == ["warm"] * 4 + ["independent", "streaming"]
    assert size_lines(report([MAP_V4]).stdout.decode()) == {
        "16 KiB": (("1.00", "1", "1.00", "4.00", "4", "4", "256.00", "-", "1-2,4,8"), ""),
        "32 KiB": (("1.00", "1", "1.00", "4.00", "4", "4", "256.00", "-", "1-2,4,8"), ""),
        "128 KiB": (("4.00", "1", "4.00", "5.00", "8", "8", "80.00", "-", "-"),
                    "still rising")}


def uncounted_line_walk(document, size, pages, walk, **fields):
    """The document (JSON text) with the fields of a line walk's cell changed so that it does
    not count, and its curve's ceiling null, as mlp-map writes them."""
    whole = json.loads(cells_changed(document, {"size_bytes": size, "pages": pages,
                                                "walk": walk}, **fields))
    for curve in whole.get("curves") or []:
        if (curve["size_bytes"], curve["pages"]) == (size, pages):
            curve[CEILING_FIELDS[walk]] = None
    return json.dumps(whole)


@pytest.mark.parametrize("fields,note", [
    ({"confirmed": False}, "independent reads unconfirmed by mlp-map"),
    ({"time_s": None, "samples_s": [], "sample_rounds": [], "sample_times_s": [],
      "confirmed": False}, "independent reads without a sample"),
], ids=["unconfirmed", "without a sample"])
def test_a_line_read_that_does_not_count_gives_no_ceiling(tmp_path, fields, note):
    """Said in the size's notes, and left out of the median of a level the report finds (of
    a document without levels of its own): n/a where its level has no other; --strict fails
    on it as on a chain count that does not count."""
    f = tmp_path / "map.json"
    whole = json.loads(uncounted_line_walk(V4_MAP, 128 * KiB, "4k", "independent", **fields))
    whole["levels"] = None
    f.write_text(json.dumps(whole))
    (mlp_map,) = read_maps(f)
    buffer = mlp_map.series[0].sizes[-1]
    assert (buffer.independent, buffer.streaming, buffer.flags) == \
        (None, pytest.approx(0.25e-9), {})
    assert [lv.independent_bytes_per_s for lv in mlp_map.series[0].levels] == \
        [pytest.approx(320e9), None]
    p = report([f])
    assert size_lines(p.stdout.decode())["128 KiB"][1] == f"still rising; {note}"
    assert (p.returncode, report([f, "--strict"]).returncode) == (0, 3)
    assert report([MAP_V4, "--strict"]).returncode == 0


def test_a_write_that_does_not_count_gives_no_ceiling(tmp_path):
    """As a line read: said in its size's notes, left out of its level's median (the other
    sizes' stand), and --strict fails on it."""
    f = tmp_path / "map.json"
    f.write_text(uncounted_line_walk(V6_MAP, 2 * MiB, "4k", "line writes", confirmed=False))
    (mlp_map,) = read_maps(f)
    small, large = mlp_map.series
    (buffer,) = [buffer for buffer in small.sizes if buffer.size_bytes == 2 * MiB]
    assert list(buffer.writes) == ["writes", "non-temporal writes"]
    assert buffer.line_flags == {"line writes": ["unconfirmed"]}
    l3 = next(lv for lv in small.levels if lv.name == "L3")
    assert l3.writes_bytes_per_s["line writes"] == pytest.approx(30e9)
    p = report([f])
    assert re.search(r"^ +2 MiB .*  still rising; line writes unconfirmed by mlp-map$",
                     p.stdout.decode(), re.M)
    assert (p.returncode, report([f, "--strict"]).returncode) == (0, 3)


def test_a_prefetched_streaming_read_that_does_not_count_leaves_the_streaming_read(tmp_path):
    """At 2 MiB of PREFETCHED_MAP, in L3, where it is the faster: said in the size's notes,
    the size's streaming ceiling the hardware's prefetchers' alone (100 GB/s), and left out of
    its level's median, which the other sizes keep at the faster (120); --strict fails on it."""
    f = tmp_path / "map.json"
    f.write_text(uncounted_line_walk(PREFETCHED_MAP, 2 * MiB, "4k", "prefetched streaming",
                                     confirmed=False))
    (mlp_map,) = read_maps(f)
    small = mlp_map.series[0]
    (buffer,) = [buffer for buffer in small.sizes if buffer.size_bytes == 2 * MiB]
    assert (buffer.prefetched_streaming, buffer.streaming_ceiling) == (None, pytest.approx(0.64e-9))
    assert buffer.line_flags == {"prefetched streaming": ["unconfirmed"]}
    l3 = next(lv for lv in small.levels if lv.name == "L3")
    assert (l3.streaming_bytes_per_s, l3.streaming_ceiling_bytes_per_s) == \
        (pytest.approx(100e9), pytest.approx(120e9))
    p = report([f])
    assert re.search(r"^ +2 MiB .*  still rising; prefetched streaming reads unconfirmed by "
                     r"mlp-map$", p.stdout.decode(), re.M)
    assert (p.returncode, report([f, "--strict"]).returncode) == (0, 3)


# Every map of cells made here (not the machine maps, which have none), and maps built for
# the rule's cases.
def every_input(tmp_path):
    documents = {"main memory": v3_curve(256 * MiB, MAIN_MEMORY),
                 "tie and unconfirmed": v3_curve(MiB, {1: 10, 2: 10, 4: 12, 8: 40}) +
                 [v3_cell(MiB, 16, 1.0, confirmed=False)]}
    built = []
    for name, cells in documents.items():
        built.append(tmp_path / f"{name}.json")
        built[-1].write_text(json.dumps(v3_document(cells)))
    return [path for path in sorted(FIXTURES.glob("*.json"))
            if json.loads(path.read_text())["cells"]] + sorted(FIXTURES.glob("*.csv")) + built


@pytest.mark.parametrize("table", sorted(FIXTURES.glob("*.txt")), ids=lambda p: p.name)
def test_littles_law_holds_on_every_run(table):
    """latency x reads per second = peak reads in flight, and no K has more reads in
    flight than chains."""
    p = report([table, "--json", "-"])
    for run in json.loads(p.stdout)["runs"]:
        assert run["latency_ns"] * 1e-9 * run["reads_per_s"] == \
            pytest.approx(run["peak_reads_in_flight"], rel=1e-5)
        assert all(c["reads_in_flight"] is None or c["reads_in_flight"] <= c["k"] * (1 + 1e-5)
                   for c in run["chains"])


def test_littles_law_holds_on_every_row_of_every_map(tmp_path):
    """On each row of the CSV and of the summary: latency x GB/s / line bytes = reads in
    flight at the peak, and no cell has more reads in flight than chains. The summary's
    figures are rounded to two decimals, so it holds there within their rounding."""
    peaks = 0
    for document in every_input(tmp_path):
        p = report([document, "--csv", "-"])
        assert p.returncode == 0, p.stderr
        rows = p.stdout.decode().splitlines()
        header = rows[0].split(",")
        for line in rows[1:]:
            row = dict(zip(header, line.split(",")))
            if row["reads_in_flight"]:
                assert float(row["reads_in_flight"]) <= int(row["k"]) * (1 + 1e-5)
            if row["peak_reads_in_flight"]:
                peaks += 1
                assert float(row["latency_ns"]) * 1e-9 * float(row["bytes_per_s"]) / \
                    int(row["line_bytes"]) == \
                    pytest.approx(float(row["peak_reads_in_flight"]), rel=1e-5)
        for (latency, _, _, peak, _, _, gbps, _, _), _ in \
                size_lines(report([document]).stdout.decode()).values():
            if peak == "n/a":
                continue
            low = (float(latency) - 0.005) * (float(gbps) - 0.005) / 64
            high = (float(latency) + 0.005) * (float(gbps) + 0.005) / 64
            assert low - 0.005 <= float(peak) <= high + 0.005, (document, latency, gbps, peak)
    assert peaks > 100


def test_a_curves_latency_is_its_own(tmp_path):
    """K = 1 unconfirmed at one load level of a buffer, and on one CPU: that curve's
    latency is the least of its other cells'; the buffer's other curves keep theirs."""
    for file, document, match, name in (
            (MAP_LOADED, LOADED, {"size_bytes": 8 * MiB, "load_delay": 0}, "load delay 0"),
            (MAP_TOGETHER, TOGETHER, {"size_bytes": 8 * MiB, "cpu": 1}, "CPU 1")):
        f = tmp_path / "map.json"
        f.write_bytes(cells_changed(document, {**match, "k": 1}, confirmed=False))
        before, after = read_maps(file, f)
        for old, new in zip(before.series, after.series, strict=True):
            for was, now in zip(old.sizes, new.sizes, strict=True):
                if new.condition == name and now.size_bytes == 8 * MiB:
                    loaded = {k: t / s for k, t, s in zip(now.curve.ks, now.curve.seconds,
                                                         now.curve.steps) if k > 1}
                    assert now.flags == {1: ["unconfirmed"]}
                    assert now.curve.latency_k == min(loaded, key=loaded.get) == 2
                    assert now.curve.flight[0] is None
                    assert now.curve.flight[1] == pytest.approx(2.0)
                else:
                    assert now.curve == was.curve


def curve_key(figures, kernel, pages, several):
    """Kernel, pages, size, and where a map has several curves per buffer its CPU and load
    level: what names a curve."""
    return (figures.get("kernel", kernel), figures.get("pages", pages), figures["size_bytes"],
            *((figures["cpu"], figures["load_delay"]) if several else ()))


MAP_V3 = FIXTURES / "map-v3.json"


@pytest.mark.parametrize("file", [
    pytest.param(MAP_V3, marks=pytest.mark.skipif(
        not MAP_V3.exists(), reason="no version 3 document made by mlp-map here")),
    MAP_V4, QUICK_V8, QUICK_V8_PREFETCHED],
    ids=["version 3", "version 4", "version 8", "version 8, both streaming reads"])
def test_the_rule_agrees_with_the_documents_own_figures(file):
    """A version 3 document made by mlp-map, map-v4 as mlp-map figures it and mlp-map's
    quick maps of version 8, to K = 128, before and since it reads both streaming reads: its
    curves and cells' figures are the rule's, and the line reads' bytes per second, from their
    cells, those of its curves, the streaming ceiling the faster streaming read's (the
    streaming read's alone where a document has one). (Those of map-v2.json, map-loaded.json
    and map-together.json are version 2's rule.)"""
    document = json.loads(file.read_text())
    p = report([file, "--json", "-"])
    assert p.returncode == 0, p.stderr
    (figured,) = json.loads(p.stdout)["maps"]
    several = "machine_curves" in figured
    sizes = {curve_key(size, series["kernel"], series["pages"], several): size
             for series in figured["series"] for size in series["sizes"]}
    curves = {curve_key(curve, None, None, several): curve for curve in document["curves"]}
    assert sizes.keys() == curves.keys()
    for key, size in sizes.items():
        documented = curves[key]
        for figure in ("latency_ns", "one_chain_ns", "running_ns", "peak_reads_in_flight",
                       "bytes_per_s", "load_bytes_per_s"):
            assert size.get(figure) == pytest.approx(documented.get(figure), rel=1e-5), figure
        for figure in ("latency_k", "running_differs", "lone_chain_slower", "peak_k",
                       "knee_k", "flagged_k", "core_limited_k", "slower_than_history_k",
                       "two_states_k", "unsteady_k"):
            assert size[figure] == documented[figure], figure
        documented.setdefault("streaming_ceiling_bytes_per_s",
                              documented.get("streaming_bytes_per_s"))
        for figure in ("independent_bytes_per_s", "streaming_bytes_per_s",
                       "prefetched_streaming_bytes_per_s", "streaming_ceiling_bytes_per_s"):
            assert size[figure] == pytest.approx(documented.get(figure), rel=1e-5), figure
        cells = {(c["k"], c["walk"]): c for c in document["cells"]
                 if curve_key(c, None, None, several) == key}
        assert sorted(cells) == sorted((c["k"], c["walk"]) for c in size["cells"])
        for mine in size["cells"]:
            theirs = cells[(mine["k"], mine["walk"])]
            for figure in ("steps", "flags", "counts", "slower_than_history", "states",
                           "lower_quartile_s", "upper_quartile_s"):
                assert mine[figure] == theirs[figure], figure
            # A line walk's time is per line, no chain's wait: the report gives it no
            # loaded latency, where mlp-map gives it its time per line.
            chain = ("loaded_latency_ns",) if mine["walk"] in ("warm", "running") else ()
            for figure in ("ns_per_read", "reads_in_flight", *chain):
                assert mine[figure] == pytest.approx(theirs[figure], rel=1e-5), figure
    assert figured.get("machine_curves", []) == [
        {**machine, "load_delay": machine.get("load_delay"),
         "reads_in_flight": pytest.approx(machine["reads_in_flight"], rel=1e-5),
         "peak_reads_in_flight": pytest.approx(machine["peak_reads_in_flight"], rel=1e-5)}
        for machine in document.get("machine_curves", [])]
