"""The TLB map of a version 7 document: reading it, its text, its picture and its figures
(tlb_input, tlb_text, plots.tlb, export)."""

import csv
import dataclasses
import json
import re

import pytest

from mlp_report import plots
from builders import (MAP_V4, PAGES, TLB_CHAINS, TLB_LEVELS, TLB_MAP, TLB_NO_FLIGHT,
                      TLB_WALK_NS, V6_MAP, changed, read_maps, report, tlb_document)


def written(tmp_path, whole, name="tlb.json"):
    f = tmp_path / name
    f.write_text(json.dumps(whole))
    return f


def test_a_tlb_map_reads_each_page_size_and_no_cells(tmp_path):
    (mlp_map,) = read_maps(written(tmp_path, TLB_MAP))
    tlb = mlp_map.document.tlb
    assert (mlp_map.document.cells, mlp_map.series, mlp_map.rounds) == ([], [], None)
    assert (tlb.guest, tlb.clock_hz, tlb.chains) == (True, 4e9, TLB_CHAINS)
    assert [(r.level, r.page_size, r.entries, r.ways) for r in tlb.reported] == \
        [(1, "4k", 64, 0), (1, "2m", 32, 0), (2, "4k", 2048, 8)]
    small, large = tlb.pages
    for pages in tlb.pages:
        assert [(lv.level, lv.reach_pages, lv.cost_ns) for lv in pages.levels] == \
            TLB_LEVELS[pages.page_size]
        assert pages.walk.cost_ns == TLB_WALK_NS[pages.page_size]
        grid = [p.pages for p in pages.points]
        assert grid == sorted(grid) and grid[-1] == pages.largest_pages
    assert [(lv.reported_entries, lv.mismatch) for lv in small.levels] == \
        [(64, False), (2048, True)]
    assert [(lv.reported_entries, lv.mismatch) for lv in large.levels] == \
        [(32, False), (None, False)]
    flight = small.walks_in_flight
    assert (flight.peak, flight.peak_k, flight.knee_k) == (6, 8, 8)
    assert [f.k for f in flight.curve] == TLB_CHAINS
    assert (large.walks_in_flight, large.notes) == (None, [TLB_NO_FLIGHT])


def test_a_version_7_map_without_a_tlb_map_reads_as_version_6(tmp_path):
    """Its summary, its figures and every field read the same."""
    (tmp_path / "6").mkdir()
    (tmp_path / "7").mkdir()
    six = written(tmp_path / "6", V6_MAP, "map.json")
    seven = tmp_path / "7" / "map.json"
    seven.write_bytes(changed(json.loads(changed(V6_MAP, "schema_version", 7)), "tlb", None))
    a, b = read_maps(six, seven)
    assert b.document.tlb is None
    assert dataclasses.replace(b.document, file=a.document.file, title=a.document.title) == \
        a.document
    for args in ([], ["--json", "-"], ["--csv", "-"]):
        outputs = [report(["map.json", *args], cwd=tmp_path / version).stdout
                   for version in ("6", "7")]
        assert outputs[0] == outputs[1] and outputs[0]


def level_row(level, pages, reach, reported, cost, cycles, note=""):
    """A row of a page size's levels as the summary prints it."""
    return rf"^  L{level} +{pages} +{re.escape(reach)} +{reported} +{cost} +{cycles}" + \
        (rf"  {re.escape(note)}$" if note else "$")


MISMATCH = "mismatch: the 2048 entries reported lie more than a grid step from the reach"
NOTHING = "the processor reports nothing"


@pytest.mark.parametrize("whole,present,absent", [
    (TLB_MAP,
     ["a guest of a hypervisor: each walk may be two-dimensional, through the guest's page "
      "tables and the host's",
      "clock 4.00 GHz",
      "reported TLBs (cpuid leaves 0x80000005 and 0x80000006): L1 4k 64 entries fully "
      "associative, L1 2m 32 entries fully associative, L2 4k 2048 entries 8-way",
      level_row(1, 64, "256 KiB", 64, "0.00", "0.0"),
      level_row(2, 1024, "4 MiB", 2048, "2.00", "8.0", MISMATCH),
      level_row(1, 32, "64 MiB", 32, "0.00", "0.0"),
      level_row(2, 512, "1 GiB", "-", "1.50", "6.0", NOTHING),
      r"^  page walk: 10.00 ns, 40.0 cycles where every read walks \(8192 pages",
      r"^  page walk: 6.00 ns, 24.0 cycles where every read walks \(2048 pages",
      r"^  walks in flight \(K spread chains over 8192 pages\): peak 6.00 at K = 8, knee "
      r"K = 8 .*; least latency 30.00 ns at K = 1; packed, at most 2.00 at K = 2$",
      r"^  walks in flight: not measured \(see the notes\)$",
      rf"^  note: {TLB_NO_FLIGHT}$",
      r"^ +8 +32 KiB +1.00 +1.00 +0.00 +0.0$",
      r"^ +8192 +32 MiB +11.00 +1.00 +10.00 +40.0$"],
     ["per size, of the cells that count", "core clock", "not a guest", "unconfirmed"]),
    (tlb_document(guest=False, clock_hz=None, reported=(), source=""),
     ["not a guest: each walk reads the machine's own page tables",
      "clock unknown: no cycles", "reported TLBs: the processor reports nothing",
      level_row(1, 64, "256 KiB", "-", "0.00", "n/a", NOTHING),
      level_row(2, 1024, "4 MiB", "-", "2.00", "n/a", NOTHING),
      r"^  page walk: 10.00 ns, n/a cycles",
      r"^ +8192 +32 MiB +11.00 +1.00 +10.00 +n/a$"],
     ["a guest of", "mismatch", "GHz"]),
    (json.loads(changed(TLB_MAP, "tlb", "pages", 0, "points", 1, "spread_confirmed", False)),
     [r"^ +10 +40 KiB +1.00\* +1.00 +0.00 +0.0$", r"^  \* unconfirmed by mlp-map$"], []),
    (json.loads(changed(TLB_MAP, "tlb", "pages", 0, "levels", [])),
     [r"^  TLB reach: none found$", level_row(1, 32, "64 MiB", 32, "0.00", "0.0")], []),
], ids=["guest, reported, a mismatch", "bare metal, nothing reported, no clock",
        "an unconfirmed point", "no reach found"])
def test_tlb_summary(tmp_path, whole, present, absent):
    p = report([written(tmp_path, whole)])
    assert p.returncode == 0, p.stderr
    out = p.stdout.decode()
    for pattern in present:
        assert re.search(pattern, out, re.M) or pattern in out, pattern
    for text in absent:
        assert text not in out


def test_a_tlb_map_stays_out_of_the_maps_comparison(tmp_path):
    f = written(tmp_path, TLB_MAP)
    out = report([*PAGES, f]).stdout.decode()
    compared = out[out.index("comparison of 2 map series"):]
    assert "tlb.json" not in compared
    assert re.search(r"^ +pages-4k.json +pages-2m.json$", compared, re.M)


def test_tlb_picture(tmp_path):
    """Per page size: the latency against the pages on a log 2 axis, spread and packed, a
    solid line at each reach and a dashed one at the entries reported; the walks in flight
    against K with the knee and the peak, or the note where none were measured."""
    (mlp_map,) = read_maps(written(tmp_path, TLB_MAP))
    fig = plots.draw_tlb([mlp_map])
    small, small_flight, large, large_flight = fig.axes
    for ax, pages in zip((small, large), mlp_map.document.tlb.pages):
        assert ax.get_title(loc="left") == f"tlb.json, {pages.page_size} pages"
        assert ax.get_xscale() == "log"
        spread, packed, *marks = ax.get_lines()
        assert list(spread.get_xdata()) == [p.pages for p in pages.points]
        assert list(spread.get_ydata()) == [p.spread_ns for p in pages.points]
        assert list(packed.get_ydata()) == [p.control_ns for p in pages.points]
        assert [(mark.get_xdata()[0], mark.get_linestyle()) for mark in marks] == \
            [(x, style) for lv in pages.levels
             for x, style in ((lv.reach_pages, "-"), (lv.reported_entries, "--"))
             if x is not None]
    lines = {line.get_label(): line for line in small_flight.get_lines()}
    assert list(lines) == ["spread: a read a page", "packed control: the same reads on few pages",
                           "knee K = 8", "peak 6.00 at K = 8"]
    assert list(lines["spread: a read a page"].get_xdata()) == TLB_CHAINS
    peak = lines["peak 6.00 at K = 8"]
    assert (peak.get_xdata()[0], peak.get_ydata()[0]) == (8, 6)
    assert not large_flight.axison
    assert TLB_NO_FLIGHT.split(":")[0] in large_flight.texts[0].get_text().replace("\n", " ")


@pytest.mark.parametrize("files,written_names", [
    (["tlb"], ["map-tlb.png"]),
    (["tlb", MAP_V4], ["map-ceilings.png", "map-latency-bandwidth.png", "map-tlb.png",
                       "map.png"]),
], ids=["TLB map alone", "beside a map of cells"])
def test_the_tlb_picture_beside_the_maps(tmp_path, files, written_names):
    (tmp_path / "out").mkdir()
    f = written(tmp_path, TLB_MAP)
    p = report([f if name == "tlb" else name for name in files]
               + ["--plot", tmp_path / "out" / "map.png"])
    assert p.returncode == 0, p.stderr
    assert sorted(x.name for x in (tmp_path / "out").iterdir()) == written_names
    assert (tmp_path / "out" / "map-tlb.png").read_bytes().startswith(b"\x89PNG")


def test_tlb_figures_as_csv_and_json(tmp_path):
    """The CSV a row per grid point, the JSON the TLB map as read; CSV of a TLB map and a
    map of cells is refused."""
    f = written(tmp_path, TLB_MAP)
    p = report([f, "--csv", "-"])
    assert p.returncode == 0, p.stderr
    rows = list(csv.DictReader(p.stdout.decode().splitlines()))
    grids = [pages["points"] for pages in TLB_MAP["tlb"]["pages"]]
    assert len(rows) == sum(map(len, grids))
    first = rows[0]
    assert (first["document"], first["page_size"], first["pages"], first["spread_ns"],
            first["translation_cycles"], first["spread_confirmed"]) == \
        ("tlb.json", "4k", "8", "1.0", "0.0", "1")
    assert [row["page_size"] for row in rows].count("2m") == len(grids[1])
    (exported,) = json.loads(report([f, "--json", "-"]).stdout)["maps"]
    assert exported["series"] == []
    assert exported["tlb"]["pages"][0]["points"] == grids[0]
    assert exported["tlb"]["pages"][1]["walks_in_flight"] is None
    assert "tlb" not in json.loads(report([MAP_V4, "--json", "-"]).stdout)["maps"][0]
    p = report([f, MAP_V4, "--csv", "-"])
    assert p.returncode == 2 and p.stdout == b""
    assert p.stderr.decode().startswith("mlp-report: --csv takes the cells of maps or the "
                                        "grids of TLB maps, not both")
