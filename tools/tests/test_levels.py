"""Cache levels found in a map's latency and named by the reported caches (levels)."""

import json
import re

import pytest

from mlp_report.map_input import parse_map
from mlp_report.maps import figured_map, size_figures
from builders import (DEFAULT_MAP, KiB, MiB, confirmed, map_document, read_maps, report,
                      staircase)


def cache(level, size, plausible=True):
    return {"level": level, "type": "data" if level == 1 else "unified", "size_bytes": size,
            "plausible": plausible, "note": "" if plausible else "too large"}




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
    whole = map_document(staircase(latencies), caches)
    document = parse_map(json.dumps(whole).encode(), "m.json", "m.json")
    (series,) = figured_map(document, "m.json", size_figures(document, 64)).series
    assert [level.name for level in series.levels] == names
    for text in remarks:
        assert any(text in remark for remark in series.remarks), series.remarks
    assert len(series.remarks) == len(remarks)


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
    out = report([default_map]).stdout.decode()
    assert re.search(r"^  L1 +16 KiB - [\d.]+ KiB +[\d.]+ ", out, re.M)
    assert "and the curve disagree: level 3 ends near" in out
