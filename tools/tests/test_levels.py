"""Cache levels found in a map's latency and named by the reported caches (levels)."""

import json
import re
from types import SimpleNamespace

import pytest

from mlp_report.levels import curves_verdicts
from mlp_report.map_input import parse_map
from mlp_report.map_levels_text import verdict_text
from mlp_report.maps import figured_map, series_figures
from mlp_report.map_model import Level
from mlp_report.model import StatedCurve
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
    (series,) = figured_map(document, "m.json", series_figures(document, 64)).series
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
    """map-v4 read, with its levels (a list of (name, sizes, members changed, ...: left
    out) of its levels; None: none) and fields of its curves (16K, 32K and 128K: size -> fields)
    changed; each level found here with its verdict as printed."""
    whole = json.loads(json.dumps(V4_MAP))
    if levels is not ...:
        given = {lv["name"]: lv for lv in whole["levels"]}
        whole["levels"] = levels and [
            {key: value for key, value in {**given[name], "sizes": sizes, **members}.items()
             if value is not ...} for name, sizes, members in levels]
    by_size = {f"{curve['size_bytes'] // KiB}K": curve for curve in whole["curves"]}
    for size, fields in curves.items():
        by_size[size].update(fields)
    f = tmp_path / "map.json"
    f.write_text(json.dumps(whole))
    (mlp_map,) = read_maps(f)
    return [(lv.name, lv.verdict and verdict_text(lv)) for lv in mlp_map.series[0].levels]


L1_LEVEL = "every size of the level as fast as at the first cache level"
L1_CURVE = "as fast as at the first cache level at every K"
L2_CURVE = "the chains' peak 80.0 GB/s is 62 % of the independent reads' 128.0 GB/s"
# map-v4's levels as it has them: L1 of 16 and 32 KiB, L2 of 128 KiB.
SAME_LEVELS = [("L1", [16 * KiB, 32 * KiB]), ("L2", [128 * KiB])]
# mlp-map's levels where its reported L1 were 16 KiB: 32 KiB then falls in its L2.
OTHER_LEVELS = [("L1", [16 * KiB], {}), ("L2", [32 * KiB, 128 * KiB], {})]
SPLIT = {"verdict": "reads in flight", "sizes_agreeing": 3, "sizes_judged": 6,
         "runner_up": "page walk", "runner_up_sizes": 3}
UNSAID = ("sizes_agreeing", "sizes_judged", "runner_up", "runner_up_sizes")


@pytest.mark.parametrize("levels,curves,verdicts", [
    (..., {}, [("L1", f"core (2 of 2 sizes): {L1_LEVEL}"),
               ("L2", f"reads in flight (1 of 1 sizes): {L2_CURVE}")]),
    ([(*SAME_LEVELS[0], SPLIT), (*SAME_LEVELS[1], {})], {},
     [("L1", f"reads in flight (3 of 6 sizes; page walk 3): {L1_LEVEL}"),
      ("L2", f"reads in flight (1 of 1 sizes): {L2_CURVE}")]),
    ([(name, sizes, dict.fromkeys(UNSAID, ...)) for name, sizes in SAME_LEVELS], {},
     [("L1", f"core: {L1_LEVEL}"), ("L2", f"reads in flight: {L2_CURVE}")]),
    (OTHER_LEVELS, {}, [("L1", f"core (2 of 2 sizes): {L1_LEVEL}"),
                        ("L2", f"reads in flight (1 of 1 sizes): {L2_CURVE}")]),
    (None, {"32K": {"verdict": None, "verdict_evidence": None}},
     [("L1", f"core (1 of 1 sizes): {L1_CURVE} (at 16 KiB)"),
      ("level 2", f"reads in flight (1 of 1 sizes): {L2_CURVE} (at 128 KiB)")]),
    (None, {"32K": {"verdict": "bandwidth", "verdict_evidence": None},
            "128K": {"verdict": None}},
     [("L1", "bandwidth (1 of 2 sizes; core 1)"), ("level 2", None)]),
], ids=["the document's levels are the levels found here", "the document's level splits",
        "a document from before the split was said",
        "the document's levels differ from the steps found here: the document's taken",
        "no levels in the document, a size without a verdict",
        "a verdict without evidence"])
def test_a_levels_verdict_is_the_documents_or_its_sizes_most_common(tmp_path, levels, curves,
                                                                    verdicts):
    assert v4_verdicts(tmp_path, levels, **curves) == verdicts


def sizes_judged(verdicts):
    """A level found here whose sizes, 16 KiB, 32 KiB and on, have the given verdicts from
    mlp-map (None: none), the evidence of each its place; the level's verdict as printed."""
    sizes = [SimpleNamespace(size_bytes=16 * KiB * 2 ** i,
                             stated=StatedCurve(level=None, latency_cycles=None,
                                                one_chain_cycles=None,
                                                independent_per_read=None,
                                                independent_bytes_per_s=None,
                                                streaming_bytes_per_s=None, verdict=verdict,
                                                verdict_evidence=f"size {i + 1}"))
             for i, verdict in enumerate(verdicts)]
    level = Level(name="level 1", sizes=[buffer.size_bytes for buffer in sizes], latency=1e-9,
                  peak=None, ends_near=None, reported=None)
    (judged,) = curves_verdicts([level], sizes)
    return verdict_text(judged)


# A level of a CSV, which gives its curves' verdicts but no levels: ties go to the verdict of
# the largest size, as in mlp-map's own levels; the evidence is
# always the largest size's with the level's verdict.
TIES = [
    ("all agree", ["core", "core"], "core (2 of 2 sizes): size 2 (at 32 KiB)"),
    ("two sizes split", ["core", "bandwidth"],
     "bandwidth (1 of 2 sizes; core 1): size 2 (at 32 KiB)"),
    ("the same the other way round", ["bandwidth", "core"],
     "core (1 of 2 sizes; bandwidth 1): size 2 (at 32 KiB)"),
    ("tied, the verdict of the largest size", ["core", "page walk", "page walk", "core"],
     "core (2 of 4 sizes; page walk 2): size 4 (at 128 KiB)"),
    ("the most common over the largest", ["page walk", "page walk", "reads in flight"],
     "page walk (2 of 3 sizes; reads in flight 1): size 2 (at 32 KiB)"),
    ("the next verdicts tied", ["core", "reads in flight", "page walk", "page walk"],
     "page walk (2 of 4 sizes; reads in flight 1): size 4 (at 128 KiB)"),
    ("sizes without a verdict left out", ["core", None, "bandwidth", None],
     "bandwidth (1 of 2 sizes; core 1): size 3 (at 64 KiB)"),
    ("a ceiling passed weighs as any verdict", ["ceiling passed", "bandwidth", "ceiling passed"],
     "ceiling passed (2 of 3 sizes; bandwidth 1): size 3 (at 64 KiB)"),
]


@pytest.mark.parametrize("verdicts,printed", [c[1:] for c in TIES], ids=[c[0] for c in TIES])
def test_a_tie_goes_to_the_largest_size(verdicts, printed):
    assert sizes_judged(verdicts) == printed


def test_a_levels_split_printed_and_exported(tmp_path):
    whole = json.loads(json.dumps(V4_MAP))
    whole["levels"][0].update(SPLIT)
    f = tmp_path / "map.json"
    f.write_text(json.dumps(whole))
    out = report([f]).stdout.decode()
    assert f"\n  {'':<12} reads in flight (3 of 6 sizes; page walk 3): {L1_LEVEL}\n" in out
    (mlp_map,) = json.loads(report([f, "--json", "-"]).stdout)["maps"]
    assert {field: mlp_map["series"][0]["levels"][0][field] for field in SPLIT} == SPLIT
