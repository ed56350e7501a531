"""Reading mlp-map's JSON document and CSV of cells (map_input)."""

import dataclasses
import json

import pytest

from mlp_report.model import CoreClock, StatedCurve, VectorForm
from builders import (DEFAULT_MAP, FIXTURES, KiB, LOADED, MAP_CSV_COLUMNS_V2,
                      MAP_CSV_COLUMNS_V3, MAP_CSV_COLUMNS_V4, MAP_CSV_COLUMNS_V6,
                      MAP_CSV_COLUMNS_V8, MAP_CSV_COLUMNS_V8_PREFETCHED, MAP_LOADED,
                      MAP_TOGETHER, MAP_V4, MiB, PREFETCHED_GBPS, PREFETCHED_MAP, QUICK_V8,
                      QUICK_V8_CSV, QUICK_V8_PREFETCHED, V4_MAP, V5_MAP, V6_LEVELS, V6_MAP,
                      V8_MAP, changed, map_csv, read_maps, rejudged, v3_cell, v3_curve,
                      v3_document, v5_clock, v6_map)


def test_csv_of_a_map_reads_as_its_json():
    from_json, from_csv = read_maps(DEFAULT_MAP, FIXTURES / "default-map.csv")
    assert [(s.kernel, s.pages) for s in from_csv.series] == \
        [(s.kernel, s.pages) for s in from_json.series]
    for a, b in zip(from_json.series, from_csv.series):
        assert [buffer.size_bytes for buffer in a.sizes] == \
            [buffer.size_bytes for buffer in b.sizes]
        for x, y in zip(a.sizes, b.sizes):
            assert (x.curve.ks, x.curve.disturbed) == (y.curve.ks, y.curve.disturbed)
            assert x.curve.seconds == pytest.approx(y.curve.seconds, rel=1e-4)
        # No context in a CSV: the same levels, numbered rather than named.
        assert [lv.ends_near for lv in a.levels] == [lv.ends_near for lv in b.levels]
        assert [lv.name for lv in b.levels] == [f"level {n}" for n in
                                                range(1, len(b.levels) + 1)]


def test_a_curve_per_buffer_cpu_and_load_level():
    loaded, together = read_maps(MAP_LOADED, MAP_TOGETHER)
    assert [(s.cpu, s.load_delay, s.name) for s in loaded.series] == [
        (1, None, "map-loaded.json chase 4k no load"),
        (1, 0, "map-loaded.json chase 4k load delay 0"),
        (1, 100, "map-loaded.json chase 4k load delay 100"),
        (1, 1000, "map-loaded.json chase 4k load delay 1000")]
    assert (loaded.loaded, loaded.cpus, loaded.machine_curves) == (True, [1], [])
    assert loaded.document.load == LOADED["settings"]["load"]
    assert [(s.cpu, s.load_delay, s.name) for s in together.series] == [
        (0, None, "map-together.json chase 4k CPU 0"),
        (1, None, "map-together.json chase 4k CPU 1")]
    assert (together.loaded, together.cpus, together.document.load) == (False, [0, 1], None)
    for series in loaded.series + together.series:
        assert [buffer.curve.ks for buffer in series.sizes] == [[1, 2, 4, 8, 16, 32]] * 2


def test_csv_of_a_loaded_map_reads_as_its_json(tmp_path):
    """The CSV has each cell's mean load rate and its number of samples, not every
    sample's rate: a curve's rate, their mean weighted by the samples, is the mean of every
    sample's, as from the JSON."""
    f = tmp_path / "loaded.csv"
    f.write_bytes(map_csv(LOADED, columns=MAP_CSV_COLUMNS_V2 + ["cpu", "load_delay",
                                                                "load_bytes_per_s"]))
    from_json, from_csv = read_maps(MAP_LOADED, f)
    assert from_csv.loaded and from_csv.document.load is None
    assert [s.name.split(" ", 1)[1] for s in from_csv.series] == \
        [s.name.split(" ", 1)[1] for s in from_json.series]
    for a, b in zip(from_json.series, from_csv.series):
        for x, y in zip(a.sizes, b.sizes, strict=True):
            assert (x.cpu, x.load_delay, x.flags) == (y.cpu, y.load_delay, y.flags)
            assert y.curve.latency == pytest.approx(x.curve.latency, rel=1e-6)
            assert y.load_bytes_per_s == pytest.approx(x.load_bytes_per_s, rel=1e-9)


def test_a_version_3_csv_reads_as_its_json(tmp_path):
    """Every field of a cell the report reads, from either: its walk, figure, fastest and
    median samples, quartiles, two states, and why it may not count."""
    cells = v3_curve(8 * MiB, {1: 17.0, 2: 18.0, 4: 24.0}) + [
        v3_cell(8 * MiB, 8, 5.0, states=(5.0, 9.0), slower_than_history=True),
        v3_cell(8 * MiB, 16, 4.0, confirmed=False),
        v3_cell(8 * MiB, 1, 115.0, walk="running")]
    cells[0] = v3_cell(8 * MiB, 1, 17.0, quartiles=(16.0, 30.0))
    cells[1] |= {"time_s": None, "fastest_s": None, "median_s": None, "samples_s": [],
                 "sample_rounds": [], "sample_times_s": [], "lower_quartile_s": None,
                 "upper_quartile_s": None, "unsteady": False}
    rejudged(cells[1])
    cells[2]["median_s"] *= 1.01
    document = v3_document(cells)
    (tmp_path / "map.json").write_text(json.dumps(document))
    (tmp_path / "map.csv").write_bytes(map_csv(document, columns=MAP_CSV_COLUMNS_V3))
    from_json, from_csv = read_maps(tmp_path / "map.json", tmp_path / "map.csv")
    read = [[dataclasses.replace(c, samples_s=None, sample_rounds=None, sample_times_s=None,
                                 sample_load_bytes_per_s=None, large_page_fraction=None,
                                 sample_count=None)
             for c in mlp_map.document.cells] for mlp_map in (from_json, from_csv)]
    assert read[0] == read[1]
    assert [(c.k, c.walk, c.time_s is None, c.confirmed) for c in read[0]] == [
        (1, "warm", False, True), (2, "warm", True, True), (4, "warm", False, True),
        (8, "warm", False, True), (16, "warm", False, False), (1, "running", False, True)]
    assert read[0][2].median_s == pytest.approx(read[0][2].time_s * 1.01)
    assert [(c.lower_quartile_s, c.upper_quartile_s, c.unsteady) for c in read[0][:2]] == [
        (pytest.approx(16e-6), pytest.approx(30e-6), True), (None, None, False)]
    states = read[0][3].states
    assert (states.fast_s, states.slow_s, states.slow_share) == \
        (pytest.approx(5e-9 * 8000), pytest.approx(9e-9 * 8000), pytest.approx(1 / 3))
    assert read[0][3].slower_than_history


# map-v4's sizes: per size the line reads' ns per line (independent, streaming) and what its
# document says of the curve.
def v4_curve(level, cycles, independent_ns, independent_gbps, streaming_gbps, verdict,
             evidence):
    return StatedCurve(level=level, latency_cycles=cycles, one_chain_cycles=cycles,
                       independent_per_read=independent_ns * 1e-9,
                       independent_bytes_per_s=independent_gbps * 1e9,
                       streaming_bytes_per_s=streaming_gbps * 1e9, verdict=verdict,
                       verdict_evidence=evidence)


V4_SIZES = {
    16 * KiB: ((0.2, 0.1), v4_curve("L1", 4.0, 0.2, 320, 640, "core",
                                    "as fast as at the first cache level at every K")),
    32 * KiB: ((0.2, 0.1), v4_curve("L1", 4.0, 0.2, 320, 640, "core",
                                    "as fast as at the first cache level at every K")),
    128 * KiB: ((0.5, 0.25), v4_curve(
        "L2", 16.0, 0.5, 128, 256, "reads in flight",
        "the chains' peak 80.0 GB/s is 62 % of the independent reads' 128.0 GB/s")),
}


def test_a_version_4_document_reads_its_line_reads_clock_and_levels():
    (mlp_map,) = read_maps(MAP_V4)
    document = mlp_map.document
    assert document.core_clocks == [CoreClock(hz=4.0e9, lower_quartile_hz=3.99e9,
                                              upper_quartile_hz=4.01e9, readings=12,
                                              trusted=True, why_not_trusted=None)]
    assert (document.ceiling_share, document.page_walk_gain) == (0.8, 1.2)
    assert [(lv.name, lv.sizes, lv.verdict) for lv in document.stated_levels] == \
        [("L1", [16 * KiB, 32 * KiB], "core"), ("L2", [128 * KiB], "reads in flight")]
    assert document.stated_levels[1].latency == pytest.approx(4e-9)
    (series,) = mlp_map.series
    for buffer in series.sizes:
        (independent, streaming), stated = V4_SIZES[buffer.size_bytes]
        assert (buffer.independent, buffer.streaming) == \
            (pytest.approx(independent * 1e-9), pytest.approx(streaming * 1e-9))
        assert buffer.stated == dataclasses.replace(
            stated, independent_per_read=pytest.approx(stated.independent_per_read))
        assert buffer.line_flags == {}


def test_a_version_5_document_reads_a_clock_per_cpu(tmp_path):
    clocks = [v5_clock(0, 2e9, 6), v5_clock(3, 4e9, 5, "the clock moved")]
    f = tmp_path / "map.json"
    f.write_bytes(changed(V5_MAP, "core_clock", clocks))
    (mlp_map,) = read_maps(f)
    assert [dataclasses.asdict(clock) for clock in mlp_map.document.core_clocks] == clocks
    f.write_bytes(changed(V4_MAP, "core_clock", None))
    assert read_maps(f)[0].document.core_clocks == [], "version 4's clock not read"


def test_a_version_4_csv_reads_as_its_json(tmp_path):
    """The CSV repeats on each row its curve's level, cycles, line reads' bytes per second
    and verdict; not one chain's cycles, the independent reads' time per line nor the
    verdict's evidence, and no core clock or levels."""
    f = tmp_path / "map.csv"
    f.write_bytes(map_csv(V4_MAP, columns=MAP_CSV_COLUMNS_V4))
    from_json, from_csv = read_maps(MAP_V4, f)
    assert [c.walk for c in from_csv.document.cells] == [c.walk for c in from_json.document.cells]
    assert (from_csv.document.core_clocks, from_csv.document.stated_levels) == ([], None)
    for a, b in zip(from_json.series[0].sizes, from_csv.series[0].sizes, strict=True):
        assert (b.independent, b.streaming) == \
            (pytest.approx(a.independent), pytest.approx(a.streaming))
        assert b.stated == dataclasses.replace(a.stated, one_chain_cycles=None,
                                               independent_per_read=None,
                                               verdict_evidence=None)


def v6_figures(pages):
    """Size -> (its level, GB/s of each ceiling) of V6_LEVELS."""
    return {size: (level, ceilings) for level, sizes, _, _, ceilings, _ in V6_LEVELS[pages]
            for size in sizes}


WRITES = ("writes", "non-temporal writes", "line writes")


def test_a_version_6_document_reads_its_vector_form_and_write_ceilings(tmp_path):
    """Each write cell gives its time per line beside the line reads', no chain count; the
    curves and levels their write GB/s and the line reads' lines a second; a write ceiling
    not measured is absent. Version 5 has none of these."""
    f = tmp_path / "map.json"
    for whole, writes in ((V6_MAP, WRITES), (v6_map(writes=("line writes",), form="sse2",
                                                    form_bytes=16), ("line writes",))):
        f.write_text(json.dumps(whole))
        (mlp_map,) = read_maps(f)
        document = mlp_map.document
        form = whole["context"]["vector_form"]
        assert document.vector_form == VectorForm(name=form["name"], bytes=form["bytes"],
                                                  widest="avx512",
                                                  forced=form["name"] != "avx512")
        assert document.write_ceilings == list(writes)
        for series in mlp_map.series:
            figures = v6_figures(series.pages)
            for buffer in series.sizes:
                level, gbps = figures[buffer.size_bytes]
                assert buffer.curve.ks == [1, 2, 4, 8, 16, 32]
                assert buffer.writes == {walk: pytest.approx(64 / gbps[walk] * 1e-9)
                                     for walk in writes}
                assert (buffer.stated.level, buffer.stated.writes_bytes_per_s) == \
                    (level, {walk: pytest.approx(gbps[walk] * 1e9) for walk in writes})
                assert (buffer.stated.independent_lines_per_s,
                        buffer.stated.streaming_lines_per_s) == \
                    (pytest.approx(gbps["independent"] * 1e9 / 64),
                     pytest.approx(gbps["streaming"] * 1e9 / 64))
        l3 = next(lv for lv in document.stated_levels if lv.name == "L3")
        assert l3.writes_bytes_per_s == {walk: pytest.approx(v6_figures("4k")[2 * MiB][1][walk]
                                                             * 1e9) for walk in writes}
    f.write_text(json.dumps(V5_MAP))
    (v5,) = read_maps(f)
    assert (v5.document.vector_form, v5.document.write_ceilings) == (None, None)
    assert {(buffer.writes == {}, buffer.stated.writes_bytes_per_s == {},
             buffer.stated.streaming_lines_per_s)
            for buffer in v5.series[0].sizes} == {(True, True, None)}


def test_a_version_6_csv_reads_as_its_json(tmp_path):
    """Its rows carry the vector form's name alone, and each curve's write GB/s and lines a
    second."""
    f = tmp_path / "map.csv"
    f.write_bytes(map_csv(V6_MAP, columns=MAP_CSV_COLUMNS_V6))
    f6 = tmp_path / "map.json"
    f6.write_text(json.dumps(V6_MAP))
    from_json, from_csv = read_maps(f6, f)
    assert from_csv.document.vector_form == \
        VectorForm(name="avx512", bytes=None, widest=None, forced=None)
    for a, b in zip(from_json.series, from_csv.series, strict=True):
        for x, y in zip(a.sizes, b.sizes, strict=True):
            assert y.writes == pytest.approx(x.writes) and len(y.writes) == 3
            assert y.stated == dataclasses.replace(
                x.stated, one_chain_cycles=None, independent_per_read=None,
                verdict_evidence=None)


def curves_still_rising(mlp_map):
    """(pages, size) -> whether its curve still rises, over the map's series."""
    return {(series.pages, buffer.size_bytes): buffer.still_rising
            for series in mlp_map.series for buffer in series.sizes}


# V8_MAP's curves, of both page sizes, that still rise: L3's.
V8_RISING = {(pages, size): level == "L3" for pages, rows in V6_LEVELS.items()
             for level, sizes, *_ in rows for size in sizes}


def test_a_version_8_document_says_whether_each_curve_still_rises(tmp_path):
    """Its curves' word is taken, even against the rule (64 MiB said to rise, 2 MiB not);
    the same curves without it, as a version 7 document has them, by the rule. Its settings
    give the shares the verdicts and the rule go by."""
    whole = json.loads(json.dumps(V8_MAP))
    for curve in whole["curves"]:
        if curve["pages"] == "4k" and curve["size_bytes"] in (2 * MiB, 64 * MiB):
            curve["still_rising"] = not curve["still_rising"]
    f = tmp_path / "map.json"
    f.write_text(json.dumps(whole))
    (mlp_map,) = read_maps(f)
    assert curves_still_rising(mlp_map) == \
        V8_RISING | {("4k", 2 * MiB): False, ("4k", 64 * MiB): True}
    assert (mlp_map.document.ceiling_pass_tolerance, mlp_map.document.still_rising_gain,
            mlp_map.document.quick_samples) == (0.05, 0.03, None)
    whole["schema_version"] = 7
    for curve in whole["curves"]:
        del curve["still_rising"]
    f.write_text(json.dumps(whole))
    assert curves_still_rising(read_maps(f)[0]) == V8_RISING


@pytest.mark.parametrize("unconfirmed,rising", [
    ((), False), ((96,), True), ((128,), True),
], ids=["the peak at K = 128, 1.2 % above K = 96's",
        "K = 96 unconfirmed: 7.6 % above K = 64's",
        "K = 128 unconfirmed: the peak at K = 96, 6.3 % above K = 64's"])
def test_the_rule_for_a_curve_still_rising_at_its_edges(tmp_path, unconfirmed, rising):
    """mlp-map's quick map at 256 MiB: its peak is at its largest K, 128, but within 3 % of
    K = 96's, so not still rising, as it says; without its word (as a version 7 document),
    the rule says the same, and goes by the largest K and the one before that count."""
    (mlp_map,) = read_maps(QUICK_V8)
    (buffer,) = mlp_map.series[0].sizes
    assert buffer.curve.ks == [1, 2, 4, 8, 16, 24, 32, 48, 64, 96, 128]
    assert (buffer.stated.still_rising, buffer.still_rising, mlp_map.document.quick_samples) == \
        (False, False, 3)
    whole = json.loads(QUICK_V8.read_text())
    whole["schema_version"] = 7
    # Nor its curve's peak, which mlp-map figures of the cells that count.
    for member in ("still_rising", "peak_reads_in_flight", "peak_k", "knee_k"):
        del whole["curves"][0][member]
    for cell in whole["cells"]:
        if cell["walk"] == "warm" and cell["k"] in unconfirmed:
            cell["confirmed"] = False
            rejudged(cell)
    f = tmp_path / "map.json"
    f.write_text(json.dumps(whole))
    (buffer,) = read_maps(f)[0].series[0].sizes
    assert buffer.still_rising is rising


def test_a_version_8_csv_reads_as_its_json(tmp_path):
    """Its last column says whether the row's curve still rises; mlp-map's own CSV of its
    quick map, and V8_MAP with two curves' word against the rule, read as their JSON."""
    whole = json.loads(json.dumps(V8_MAP))
    for curve in whole["curves"]:
        if curve["size_bytes"] in (2 * MiB, 64 * MiB):
            curve["still_rising"] = not curve["still_rising"]
    (tmp_path / "map.json").write_text(json.dumps(whole))
    (tmp_path / "map.csv").write_bytes(map_csv(whole, columns=MAP_CSV_COLUMNS_V8))
    for pair in ((QUICK_V8, QUICK_V8_CSV), (tmp_path / "map.json", tmp_path / "map.csv")):
        from_json, from_csv = read_maps(*pair)
        assert curves_still_rising(from_csv) == curves_still_rising(from_json)
        assert [buffer.stated.still_rising for s in from_csv.series for buffer in s.sizes] == \
            [buffer.stated.still_rising for s in from_json.series for buffer in s.sizes]
    assert curves_still_rising(from_csv)[("2m", 64 * MiB)] is True


def test_both_streaming_reads_are_read_from_json_and_csv(tmp_path):
    """Since mlp-map reads each chase buffer by both streaming reads, each size's prefetched
    streaming cell gives its time per line beside the streaming read's, no chain count; its
    CSV, with the two last columns of the streaming reads, reads as its JSON. So does mlp-map's
    own quick map, its 16 MiB curve at every K measured, to 128."""
    quick = json.loads(QUICK_V8_PREFETCHED.read_text())
    pairs = []
    for name, whole in (("map", PREFETCHED_MAP), ("quick", quick)):
        (tmp_path / f"{name}.json").write_text(json.dumps(whole))
        (tmp_path / f"{name}.csv").write_bytes(
            map_csv(whole, columns=MAP_CSV_COLUMNS_V8_PREFETCHED))
        pairs.append(read_maps(tmp_path / f"{name}.json", tmp_path / f"{name}.csv"))
    for mlp_map in pairs[0]:
        for series in mlp_map.series:
            for level, sizes, *_ in V6_LEVELS[series.pages]:
                for buffer in (buffer for buffer in series.sizes if buffer.size_bytes in sizes):
                    assert buffer.curve.ks == [1, 2, 4, 8, 16, 32]
                    assert buffer.prefetched_streaming == \
                        pytest.approx(64 / PREFETCHED_GBPS[level or sizes[0]] * 1e-9)
    times = {cell["walk"]: cell["time_s"] / cell["steps"] for cell in quick["cells"]}
    for mlp_map in pairs[1]:
        (buffer,) = mlp_map.series[0].sizes
        assert buffer.curve.ks == [1, 2, 4, 8, 16, 24, 32, 48, 64, 96, 128]
        assert (buffer.streaming, buffer.prefetched_streaming) == \
            (pytest.approx(times["streaming"]), pytest.approx(times["prefetched streaming"]))
