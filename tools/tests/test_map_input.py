"""Reading mlp-map's JSON document and CSV of cells (map_input)."""

import json

import pytest

from mlp_report.constants import CONFIRM_TOLERANCE
from builders import DEFAULT_MAP, FIXTURES, read_maps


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
