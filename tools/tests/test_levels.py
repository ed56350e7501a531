"""Cache levels found in a map's latency and named by the reported caches (levels)."""

import json
import re

import pytest

from mlp_report.map_input import parse_map
from mlp_report.maps import figured_map, size_figures
from builders import (DEFAULT_MAP, KiB, MiB, V4_MAP, confirmed, map_document, read_maps,
                      report, staircase)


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


def v4_verdicts(tmp_path, levels=..., **curves):
    """map-v4 read, with its levels (a list of (name, sizes) of its levels' verdicts and
    evidence; None: none) and fields of its curves (16K, 32K and 128K: size -> fields)
    changed; the verdict and evidence of each level found here."""
    whole = json.loads(json.dumps(V4_MAP))
    if levels is not ...:
        given = {lv["name"]: lv for lv in whole["levels"]}
        whole["levels"] = levels and [{**given[name], "sizes": sizes} for name, sizes in levels]
    by_size = {f"{curve['size_bytes'] // KiB}K": curve for curve in whole["curves"]}
    for size, fields in curves.items():
        by_size[size].update(fields)
    f = tmp_path / "map.json"
    f.write_text(json.dumps(whole))
    (each,) = read_maps(f)
    return [(lv.name, lv.verdict, lv.verdict_evidence) for lv in each.series[0].levels]


L1_CURVE = "as fast as at the first cache level at every K"
L2_CURVE = "the chains' peak 80.0 GB/s is 62 % of the independent reads' 128.0 GB/s"
# mlp-map's levels where its reported L1 were 16 KiB: 32 KiB then falls in its L2.
OTHER_LEVELS = [("L1", [16 * KiB]), ("L2", [32 * KiB, 128 * KiB])]


@pytest.mark.parametrize("levels,curves,verdicts", [
    (..., {}, [("L1", "core", "every size of the level as fast as at the first cache level"),
               ("level 2", "reads in flight", L2_CURVE)]),
    (OTHER_LEVELS, {}, [("L1", "core", f"the verdict at 2 of its 2 sizes; at 16 KiB: {L1_CURVE}"),
                        ("level 2", "reads in flight",
                         f"the verdict at 1 of its 1 sizes; at 128 KiB: {L2_CURVE}")]),
    (None, {"16K": {"verdict": None, "verdict_evidence": None}},
     [("L1", "core", f"the verdict at 1 of its 2 sizes; at 32 KiB: {L1_CURVE}"),
      ("level 2", "reads in flight", f"the verdict at 1 of its 1 sizes; at 128 KiB: {L2_CURVE}")]),
    (None, {"32K": {"verdict": "bandwidth", "verdict_evidence": "near the streaming read"}},
     [("L1", "core", f"the verdict at 1 of its 2 sizes; at 16 KiB: {L1_CURVE}"),
      ("level 2", "reads in flight", f"the verdict at 1 of its 1 sizes; at 128 KiB: {L2_CURVE}")]),
    (None, {"16K": {"verdict": "bandwidth", "verdict_evidence": None},
            "32K": {"verdict": "bandwidth", "verdict_evidence": "near the streaming read"},
            "128K": {"verdict": None}},
     [("L1", "bandwidth", "the verdict at 2 of its 2 sizes; at 32 KiB: near the streaming read"),
      ("level 2", None, None)]),
], ids=["the document's levels are the levels found here", "the document's levels differ",
        "no levels in the document, a size without a verdict", "a tie: the smaller size's",
        "the evidence of the first size with any"])
def test_a_levels_verdict_is_the_documents_or_its_sizes_most_common(tmp_path, levels, curves,
                                                                    verdicts):
    assert v4_verdicts(tmp_path, levels, **curves) == verdicts
