"""Reading mlp-map's JSON document and CSV of cells (map_input)."""

import json

import pytest

from mlp_report.constants import CONFIRM_TOLERANCE
from builders import (DEFAULT_MAP, FIXTURES, LOADED, MAP_CSV_COLUMNS_V2, MAP_LOADED,
                      MAP_TOGETHER, map_csv, read_maps)


def test_csv_of_a_map_reads_as_its_json(tmp_path):
    # No settings in a CSV: it is read with mlp-map's own confirm tolerance.
    whole = json.loads(DEFAULT_MAP.read_text())
    whole["settings"]["confirm_tolerance"] = CONFIRM_TOLERANCE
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
        assert [sf.curve.ks for sf in series.sizes] == [[1, 2, 4, 8, 16, 32]] * 2


def test_csv_of_a_loaded_map_reads_as_its_json(tmp_path):
    """The CSV has each cell's median load rate, not every sample's: a curve's rate is
    the median of its cells' there, within a few tenths of a percent of its samples'."""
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
            assert y.load_bytes_per_s == pytest.approx(x.load_bytes_per_s, rel=0.005)
