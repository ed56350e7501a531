"""The maps' summaries and comparisons (map_text)."""

import json
import re

import pytest

from mlp_report import plots
from builders import (DEFAULT_MAP, FIXTURES, KiB, MAP_CSV_COLUMNS_V3, MAP_CSV_COLUMNS_V6,
                      MAP_LOADED, MAP_TOGETHER, MAP_V2, MAP_V4, MiB, PAGES, PREFETCHED_MAP,
                      QUICK_V8, QUICK_V8_PREFETCHED, V2_MAP, V4_MAP, V5_MAP, V6_MAP, V8_MAP,
                      cells_changed, changed, confirmed, map_cell, map_csv, map_document,
                      quick_map, read_maps, report, v5_clock, v6_map)


def test_comparison_of_4k_and_2m_pages(tmp_path):
    pages = confirmed(tmp_path, *PAGES)
    p = report([*pages, "--json", "-"])
    assert p.returncode == 0, p.stderr
    maps = json.loads(p.stdout)["maps"]
    assert [m["series"][0]["pages"] for m in maps] == ["4k", "2m"]
    p = report([page.name for page in pages], cwd=tmp_path)
    out = p.stdout.decode()
    compared = out[out.index("comparison of 2 map series"):]
    lines = compared.splitlines()
    assert lines[1] == "context that differs:"
    assert re.search(r"^pages +4k +2m$", compared, re.M)
    assert re.search(r"^L1: latency ns +[\d.]+ +[\d.]+$", compared, re.M)
    assert re.search(r"^L2: ends near +[\d.]+ KiB +[\d.]+ KiB$", compared, re.M)
    small, large = (m["series"][0]["sizes"] for m in maps)
    ratios = re.findall(r"^ +([\d.]+ [KMG]iB) +([\d.]+|n/a) +([\d.]+|n/a)$",
                        compared[compared.index("pages-2m.json / pages-4k.json"):], re.M)
    assert len(ratios) == len(small) == 29
    for (size, latency, _), a, b in zip(ratios, small, large):
        assert float(latency) == pytest.approx(b["latency_ns"] / a["latency_ns"], abs=0.001)
    (walk,) = [l for l in lines if l.startswith("page walk at 256 MiB, chase kernel:")]
    a, b = small[-1]["latency_ns"], large[-1]["latency_ns"]
    assert f"{a:.1f} ns per read with 4 KiB pages" in walk and f"{b:.1f} ns with 2 MiB" in walk


# Synthetic: on the shared machine here 2 MiB pages were no faster at 256 MiB, so the
# share of the page walk is shown on made-up latencies (ns, 4 KiB then 2 MiB pages).
@pytest.mark.parametrize("small,large,text", [
    (321, 221, "the page walk takes 31 % of a read with 4 KiB pages"),
    (300, 330, "2 MiB pages are 10 % slower here, so this pair shows no share"),
])
def test_page_walk_share(tmp_path, small, large, text):
    files = []
    for pages, latency in (("4k", small), ("2m", large)):
        cells = [map_cell(size, 1, 1000 * latency * 1e-9, pages=pages)
                 for size in (128 * MiB, 256 * MiB)]
        files.append(tmp_path / f"{pages}.json")
        files[-1].write_text(json.dumps(map_document(cells)))
    out = report(files).stdout.decode()
    assert f"page walk at 256 MiB, chase kernel: {small:.1f} ns per read" in out
    assert text in out


def v2_rounds_scaled(factors):
    """map-v2 with every sample of round r scaled by factors.get(r, 1)."""
    whole = json.loads(json.dumps(V2_MAP))
    for cell in whole["cells"]:
        cell["samples_s"] = [s * factors.get(r, 1)
                             for s, r in zip(cell["samples_s"], cell["sample_rounds"])]
    return json.dumps(whole).encode()


FIRST = V2_MAP["cells"][0]      # sampled first in every round


ROUND_STARTS = FIRST["sample_times_s"]


LAST = V2_MAP["cells"][-1]      # and last


ROUND_ENDS = [t + s for t, s in zip(LAST["sample_times_s"], LAST["samples_s"])]


@pytest.mark.parametrize("factors,ratios,text", [
    ({}, [1, 1.01, 1.5, 1.005, 1],
     f"5 rounds, median 1.005, worst 1.500 (round 2); disturbed (above 1.2): "
     f"{ROUND_STARTS[2]:.1f}-{ROUND_ENDS[2]:.1f} s (round 2)"),
    ({3: 1.3 / 1.005}, [1, 1.01, 1.5, 1.3, 1],
     f"5 rounds, median 1.010, worst 1.500 (round 2); disturbed (above 1.2): "
     f"{ROUND_STARTS[2]:.1f}-{ROUND_ENDS[3]:.1f} s (rounds 2-3)"),
    ({2: 1 / 1.5}, [1, 1.01, 1, 1.005, 1],
     "5 rounds, median 1.000, worst 1.010 (round 1); disturbed (above 1.2): none"),
], ids=["one disturbed round", "two in a row", "none"])
def test_level_of_the_machine_over_the_run(tmp_path, factors, ratios, text):
    f = tmp_path / "map.json"
    f.write_bytes(v2_rounds_scaled(factors))
    (document,) = read_maps(f)
    assert [r.number for r in document.rounds] == list(range(5))
    assert [r.ratio for r in document.rounds] == pytest.approx(ratios, abs=1e-6)
    assert [r.start_s for r in document.rounds] == ROUND_STARTS
    (line,) = [l for l in report([f]).stdout.decode().splitlines() if "level over the run" in l]
    assert line.endswith(text)
    exported = json.loads(report([f, "--json", "-"]).stdout)["maps"][0]["rounds"]
    assert [r["median_ratio"] for r in exported] == pytest.approx(ratios, abs=1e-5)
    (ax,) = [ax for ax in plots.draw_map([document]).axes
             if ax.get_title(loc="left").startswith("the machine's level over the run")]
    (points,) = [l for l in ax.get_lines() if l.get_label() == document.label]
    assert list(points.get_xdata()) == ROUND_STARTS
    assert list(points.get_ydata()) == pytest.approx(ratios, abs=1e-6)


def test_no_level_over_the_run_without_sample_rounds():
    (document,) = read_maps(DEFAULT_MAP)
    assert document.rounds is None
    assert "level over the run" not in report([DEFAULT_MAP]).stdout.decode()
    assert not any("level over the run" in ax.get_title(loc="left")
                   for ax in plots.draw_map([document]).axes)
    assert json.loads(report([DEFAULT_MAP, "--json", "-"]).stdout)["maps"][0]["rounds"] is None


def test_references_of_the_machines_history_are_counted():
    out = report([MAP_V2]).stdout.decode()
    assert "history: 12 of 16 cells have a reference, made of 1 to 3 earlier runs" in out
    assert "history:" not in report([DEFAULT_MAP]).stdout.decode()


def test_loaded_latency_per_size():
    out = report([MAP_LOADED]).stdout.decode()
    assert "background load: read of a 256 MiB buffer on CPU 0, at levels (the load's " \
           "delay) none, 0, 100, 1000" in out
    assert "\nchase kernel, 4k pages, load delay 100:\n" in out
    assert out.count("\nlevels (") == 1, "the levels of the series without load alone"
    at_256m = out[out.index("loaded latency, chase kernel, 4k pages, 256 MiB:"):]
    # Worked out apart from the report: at each level one chain alone waits longest, and
    # the latency is that of 2 or 4 chains.
    assert at_256m.splitlines()[1:6] == [
        "   load  load GB/s  latency ns  at K  peak in flight  at K",
        "   none       0.00      184.78     2           11.91    16",
        "   1000       0.43      186.97     4           11.96    32",
        "    100       2.05      185.94     2           12.04    16",
        "      0       9.29      184.17     4           11.95    16"]


def test_together_per_cpu_and_the_machine():
    out = report([MAP_TOGETHER]).stdout.decode()
    assert "measured together on CPUs 0, 1: the machine's reads in flight are their sum " \
           "at each K" in out
    at_256m = out[out.index("together, chase kernel, 4k pages, 256 MiB:"):]
    assert at_256m.splitlines()[1:5] == [
        "  CPU      latency ns  at K  peak in flight  at K",
        "  0            195.96     2           12.09    32",
        "  1            189.62     2           11.84    16",
        "  machine                             23.93    16"]
    assert "loaded latency" not in out and "background load" not in out


def test_two_loaded_maps_are_compared_level_by_level(tmp_path):
    """The second run 10 % slower at delay 100 only: its ratio says so at that level
    alone; within each map every level is held against its no-load curve."""
    slower = json.loads(MAP_LOADED.read_text())
    for cell in slower["cells"]:
        if cell["load_delay"] == 100:
            cell["best_s"] *= 1.1
    (tmp_path / "slower.json").write_text(json.dumps(slower))
    out = report([MAP_LOADED, tmp_path / "slower.json"]).stdout.decode()
    compared = out[out.index("comparison of 8 map series"):]
    heads = re.findall(r"^(.*) / (.*), per size", compared, re.M)
    assert heads[:3] == [(f"map-loaded.json chase 4k {level}",
                          "map-loaded.json chase 4k no load")
                         for level in ("load delay 0", "load delay 100", "load delay 1000")]
    assert heads[3:] == [(f"slower.json chase 4k {level}", f"map-loaded.json chase 4k {level}")
                         for level in ("no load", "load delay 0", "load delay 100",
                                       "load delay 1000")]
    for level, ratio in (("no load", "1.000"), ("load delay 100", "1.100")):
        block = compared[compared.index(f"slower.json chase 4k {level} /"):]
        assert re.findall(r"^ +[\d.]+ [KMG]iB +([\d.]+)", block, re.M)[:2] == [ratio] * 2


def level_rows(out):
    """{level name: its columns after the name} of each levels table in a map summary,
    with the lines below it: its verdict's evidence, and how many of its sizes still rise
    (each where said)."""
    rows, lines = {}, out.splitlines()
    for n, line in enumerate(lines):
        if line.startswith("  level        sizes"):
            for row in lines[n + 1:]:
                if not row.startswith("  "):
                    break
                if row.startswith("   "):     # under the sizes
                    rows[next(reversed(rows))][1].append(row.strip())
                    continue
                name, *columns = re.split(r"\s{2,}", row.strip())
                rows[name] = [columns, []]
    return {name: tuple(row) for name, row in rows.items()}


def test_a_version_4_maps_levels_have_cycles_throughputs_and_verdicts():
    """Per level the medians over its sizes of the cycles, the chains' peak and the line
    reads' GB/s, and mlp-map's verdict with its evidence; the report's own levels and names
    (mlp-map calls the second level L2)."""
    out = report([MAP_V4]).stdout.decode()
    assert "\ncore clock 4.00 GHz, half the readings 3.99 to 4.01 (12 readings)\n" in out
    assert "\nverdicts by mlp-map's settings: the chains' peak at 80 % of a ceiling or more " \
           "reaches it; page walk gain 1.2\n" in out
    assert level_rows(out) == {
        "L1": (["16 KiB - 32 KiB", "1.00", "4.0", "4.00", "64 KiB", "48 KiB", "256.00",
                "320.00", "640.00", "core"],
               ["core (2 of 2 sizes): every size of the level as fast as at the first cache "
                "level"]),
        "L2": (["128 KiB - 128 KiB", "4.00", "16.0", "5.00", "-", "-", "80.00",
                     "128.00", "256.00", "reads in flight"],
                    ["reads in flight (1 of 1 sizes): the chains' peak 80.0 GB/s is 62 % of "
                     "the independent reads' 128.0 GB/s",
                     # Its reads in flight 4 at K = 4 and 5 at its largest K, 8.
                     "still rising at 1 of its sizes: the limit was not found"])}


def test_a_version_4_map_of_one_size_gives_its_documents_level_or_its_verdict(tmp_path):
    """Too few sizes for the report to find levels by: the document's level of the size is
    taken (its L1, of no size here, left out); without levels in the document, the size's
    verdict stands alone."""
    one = json.loads(json.dumps(V4_MAP))
    one["cells"] = [c for c in one["cells"] if c["size_bytes"] == 128 * KiB]
    f = tmp_path / "map.json"
    f.write_text(json.dumps(one))
    out = report([f]).stdout.decode()
    assert list(level_rows(out)) == ["L2"]
    assert level_rows(out)["L2"][1][0] == "reads in flight (1 of 1 sizes): the chains' peak " \
        "80.0 GB/s is 62 % of the independent reads' 128.0 GB/s"
    one["levels"] = None
    f.write_text(json.dumps(one))
    out = report([f]).stdout.decode()
    assert "levels: too few sizes with a latency to find any\n  128 KiB: L2, reads in " \
           "flight: the chains' peak 80.0 GB/s is 62 % of the independent reads' 128.0 GB/s" \
           in out


@pytest.mark.parametrize("clock,line", [
    ({"hz": 3.1e9, "lower_quartile_hz": 2.2e9, "upper_quartile_hz": 3.6e9, "readings": 5,
      "trusted": False, "why_not_trusted": "the readings spread over 40 %"},
     "core clock 3.10 GHz, half the readings 2.20 to 3.60 (5 readings), not trusted: the "
     "readings spread over 40 %"),
    ({"hz": 2.5e9, "lower_quartile_hz": None, "upper_quartile_hz": None, "readings": 1,
      "trusted": False, "why_not_trusted": None},
     "core clock 2.50 GHz (1 reading), not trusted: no reason given"),
    ({"hz": 3.3e9, "lower_quartile_hz": 3.2991e9, "upper_quartile_hz": 3.3009e9, "readings": 9,
      "trusted": True, "why_not_trusted": None},
     "core clock 3.30 GHz, half the readings 3.299 to 3.301 (9 readings)"),
    ({"hz": 3.3e9, "lower_quartile_hz": 3.3e9, "upper_quartile_hz": 3.3e9, "readings": 9,
      "trusted": True, "why_not_trusted": None},
     "core clock 3.30 GHz (9 readings)"),
    (None, "core clock n/a"),
], ids=["not trusted", "one reading", "narrow", "still", "not measured"])
def test_core_clock_line(tmp_path, clock, line):
    f = tmp_path / "map.json"
    f.write_bytes(changed(V4_MAP, "core_clock", clock))
    assert line in report([f]).stdout.decode().splitlines()


# From version 5 a clock a measuring CPU: one CPU's as before, several a line each, and one
# cell each in a comparison.
@pytest.mark.parametrize("clocks,lines,compared", [
    ([v5_clock(0, 4e9, 12)],
     ["core clock 4.00 GHz, half the readings 3.96 to 4.04 (12 readings)"],
     "4.00 GHz, half the readings 3.96 to 4.04 (12 readings)"),
    ([v5_clock(0, 2e9, 6), v5_clock(3, 4e9, 5, "the clock moved")],
     ["core clock of CPU 0: 2.00 GHz, half the readings 1.98 to 2.02 (6 readings)",
      "core clock of CPU 3: 4.00 GHz, half the readings 3.60 to 4.40 (5 readings), not "
      "trusted: the clock moved"],
     "CPU 0: 2.00 GHz, half the readings 1.98 to 2.02 (6 readings); CPU 3: 4.00 GHz, half "
     "the readings 3.60 to 4.40 (5 readings), not trusted: the clock moved"),
    ([v5_clock(0, 4e9, 12), {"cpu": 1, "hz": None, "lower_quartile_hz": None,
                                 "upper_quartile_hz": None, "readings": 0, "trusted": False,
                                 "why_not_trusted": None}],
     ["core clock of CPU 0: 4.00 GHz, half the readings 3.96 to 4.04 (12 readings)",
      "core clock of CPU 1: n/a"],
     "CPU 0: 4.00 GHz, half the readings 3.96 to 4.04 (12 readings); CPU 1: n/a"),
], ids=["one CPU", "two CPUs, one not trusted", "a CPU not read"])
def test_version_5_core_clock_per_cpu(tmp_path, clocks, lines, compared):
    (tmp_path / "v4").mkdir()
    f, v4 = tmp_path / "map.json", tmp_path / "v4" / "map.json"
    f.write_bytes(changed(V5_MAP, "core_clock", clocks))
    v4.write_bytes(MAP_V4.read_bytes())
    out = report([f, v4]).stdout.decode()
    summary = out[:out.index("\n" + str(v4))].splitlines()
    assert [line for line in summary if line.startswith("core clock")] == lines
    rows = {title: cells for title, *cells in (re.split(r"\s{2,}", line.strip())
                                                for line in out.splitlines())}
    assert rows["core clock"] == \
        [compared, "4.00 GHz, half the readings 3.99 to 4.01 (12 readings)"]


@pytest.mark.parametrize("nodes,line", [
    ({"memory_node": 1, "memory_node_asked": True,
      "memory_nodes": [{"node": 0, "cpus": [0, 1, 2, 3], "distances": [10, 21]},
                       {"node": 1, "cpus": [], "distances": [21, 10]}]},
     "memory on node 1 (--node); memory nodes 0: CPUs 0-3, distances 10 21; 1: CPUs none, "
     "distances 21 10"),
    ({"memory_node": None, "memory_node_asked": False,
      "memory_nodes": [{"node": 0, "cpus": [0, 2], "distances": None},
                       {"node": 1, "cpus": [1, 3], "distances": None}]},
     "memory on each measuring CPU's own node; memory nodes 0: CPUs 0,2; 1: CPUs 1,3"),
], ids=["named", "each CPU's own, no distances"])
def test_memory_nodes_line(tmp_path, nodes, line):
    document = json.loads(json.dumps(V4_MAP))
    document["schema_version"] = 5
    document["core_clock"] = [v5_clock(0, 4e9, 12)]
    document["context"].update(nodes)
    f = tmp_path / "map.json"
    f.write_text(json.dumps(document))
    assert line in report([f]).stdout.decode().splitlines()
    assert "\nmemory on " not in report([MAP_V4]).stdout.decode()


# map-v4 measured on a slower core: its cycles 3/4 of map-v4's, and from 128 KiB its streaming
# read twice as slow (128 GB/s), now as fast as the independent reads: mlp-map finds the
# bandwidth its limit there.
SLOWER_CORE = json.loads(cells_changed(V4_MAP, {"size_bytes": 128 * KiB, "walk": "streaming"},
                                       time_s=0.5e-9 * 2048))
SLOWER_CORE["core_clock"].update(hz=3e9, lower_quartile_hz=2.9e9, upper_quartile_hz=3.1e9)
for entry in SLOWER_CORE["curves"] + SLOWER_CORE["levels"]:
    entry["latency_cycles"] *= 0.75
    if 128 * KiB in entry.get("sizes", [entry.get("size_bytes")]):
        entry.update(streaming_bytes_per_s=128e9, verdict="bandwidth",
                     verdict_evidence="the streaming read no faster than the independent "
                                      "reads")


def test_version_4_maps_side_by_side(tmp_path):
    (tmp_path / "slower").mkdir()
    slower = tmp_path / "slower" / "map-v4.json"
    slower.write_text(json.dumps(SLOWER_CORE))
    out = report([MAP_V4, slower]).stdout.decode()
    compared = out[out.index("comparison of 2 map series"):]
    rows = {title: cells for title, *cells in (re.split(r"\s{2,}", line.strip())
                                                for line in compared.splitlines())}
    assert rows["core clock"] == [
        "4.00 GHz, half the readings 3.99 to 4.01 (12 readings)",
        "3.00 GHz, half the readings 2.90 to 3.10 (12 readings)"]
    assert {title: cells for title, cells in rows.items()
            if title.startswith(("L1: ", "L2: ")) and "GB/s" in title
            or title.endswith(("cycles", "verdict"))} == {
        "L1: latency cycles": ["4.0", "3.0"],
        "L1: peak GB/s": ["256.00", "256.00"],
        "L1: independent GB/s": ["320.00", "320.00"],
        "L1: streaming GB/s": ["640.00", "640.00"],
        "L1: verdict": ["core", "core"],
        "L2: latency cycles": ["16.0", "12.0"],
        "L2: peak GB/s": ["80.00", "80.00"],
        "L2: independent GB/s": ["128.00", "128.00"],
        "L2: streaming GB/s": ["256.00", "128.00"],
        "L2: verdict": ["reads in flight", "bandwidth"]}


WRITES = ("writes", "non-temporal writes", "line writes")
# L3's GB/s of each write ceiling in V6_LEVELS.
L3_WRITES = {"writes": "60.00", "non-temporal writes": "28.00", "line writes": "30.00"}


@pytest.mark.parametrize("name,data,ceilings,writes", [
    ("map.json", json.dumps(V6_MAP).encode(),
     "streaming reads with 64-byte loads and writes with stores as wide (avx512); write "
     "ceilings measured: writes, non-temporal writes, line writes", WRITES),
    ("map.json", json.dumps(v6_map(writes=("non-temporal writes",), form="sse2",
                                   form_bytes=16)).encode(),
     "streaming reads with 16-byte loads and writes with stores as wide (sse2, chosen with "
     "--vector; the widest here is avx512); write ceilings measured: non-temporal writes",
     ("non-temporal writes",)),
    ("map.json", json.dumps(v6_map(writes=("line writes",))).encode(),
     "streaming reads with 64-byte loads (avx512); write ceilings measured: line writes",
     ("line writes",)),
    ("map.json", json.dumps(v6_map(writes=())).encode(),
     "streaming reads with 64-byte loads (avx512); write ceilings measured: none", ()),
    ("map.csv", map_csv(V6_MAP, columns=MAP_CSV_COLUMNS_V6),
     "streaming reads with avx512 loads and writes with stores as wide", WRITES),
], ids=["every write", "forced narrower", "line writes alone", "no writes", "CSV"])
def test_version_6_names_its_vector_form_and_the_write_ceilings_measured(tmp_path, name, data,
                                                                          ceilings, writes):
    """A column per write ceiling measured in the levels, after the streaming reads'."""
    f = tmp_path / name
    f.write_bytes(data)
    out = report([f]).stdout.decode()
    assert f"ceilings: {ceilings}" in out.splitlines()
    (header,) = {line for line in out.splitlines() if line.startswith("  level        sizes")}
    assert re.split(r"\s{2,}", header.split("streaming GB/s")[1].strip()) == \
        [f"{walk} GB/s" for walk in writes] + ["verdict"]
    l3 = level_rows(out)["L3" if name.endswith(".json") else "level 3"][0]
    assert l3[8:] == ["100.00"] + [L3_WRITES[walk] for walk in writes] + ["bandwidth"]


def test_version_6_write_ceilings_side_by_side(tmp_path):
    f = tmp_path / "lines.json"
    f.write_text(json.dumps(v6_map(writes=("line writes",))))
    g = tmp_path / "every.json"
    g.write_text(json.dumps(V6_MAP))
    out = report([f, g]).stdout.decode()
    rows = {title: cells for title, *cells in (re.split(r"\s{2,}", line.strip())
                                                for line in out.splitlines())}
    assert {title: cells for title, cells in rows.items()
            if title.startswith("L3: ") and "writes" in title} == {
        "L3: writes GB/s": ["n/a", "n/a", "60.00", "60.00"],
        "L3: non-temporal writes GB/s": ["n/a", "n/a", "28.00", "28.00"],
        "L3: line writes GB/s": ["30.00"] * 4}


# The ceilings line's part on the two streaming reads, where a document has both.
BOTH_STREAMING_READS = "streaming reads by the hardware's prefetchers alone and prefetched " \
    "streaming reads (each line also prefetched ahead by the reads themselves), the streaming " \
    "ceiling the faster"


@pytest.mark.parametrize("data,streaming,both", [
    (json.dumps(PREFETCHED_MAP).encode(),
     {"L1": "800.00", "L2": "300.00", "L3": "120.00", "memory": "25.00"}, True),
    (json.dumps(V8_MAP).encode(),
     {"L1": "800.00", "L2": "300.00", "L3": "100.00", "memory": "20.00"}, False),
    (QUICK_V8_PREFETCHED.read_bytes(), {"L3": "121.91"}, True),
    (QUICK_V8.read_bytes(), {"memory": "43.26"}, False),
], ids=["both streaming reads", "the hardware's prefetchers alone",
        "mlp-map's quick map, both", "mlp-map's quick map, before it read both"])
def test_a_levels_streaming_ceiling_is_its_faster_streaming_read(tmp_path, data, streaming,
                                                                   both):
    """Where the document has both streaming reads, the levels' streaming GB/s is the faster
    one's, as mlp-map's: in L1 and L2 the hardware's prefetchers alone, in L3 and from memory
    the reads' own prefetches; the ceilings line names both reads and the levels' heading
    says the faster is taken. A document without the prefetched streaming reads, written
    before mlp-map read them, gives its streaming read's."""
    f = tmp_path / "map.json"
    f.write_bytes(data)
    out = report([f]).stdout.decode()
    first = next(iter(series_outputs(out).values()))
    assert {name: columns[8] for name, (columns, _) in level_rows(first).items()} == streaming
    (ceilings,) = [line for line in out.splitlines() if line.startswith("ceilings: ")]
    assert (f"; {BOTH_STREAMING_READS}; " in ceilings) is both
    assert ("by streaming (the faster of the two streaming reads); " in first) is both


def test_maps_side_by_side_compare_their_streaming_ceilings(tmp_path):
    """V8_MAP's streaming reads beside PREFETCHED_MAP's faster one, either page size: L1's
    the hardware's prefetchers' in both, L3's and main memory's prefetched in the second."""
    f = tmp_path / "alone.json"
    f.write_text(json.dumps(V8_MAP))
    g = tmp_path / "both.json"
    g.write_text(json.dumps(PREFETCHED_MAP))
    out = report([f, g]).stdout.decode()
    rows = {title: cells for title, *cells in (re.split(r"\s{2,}", line.strip())
                                                for line in out.splitlines())}
    assert {title: cells for title, cells in rows.items()
            if title.endswith(": streaming GB/s")} == {
        "L1: streaming GB/s": ["800.00"] * 4, "L2: streaming GB/s": ["300.00"] * 4,
        "L3: streaming GB/s": ["100.00", "100.00", "120.00", "120.00"],
        "memory: streaming GB/s": ["20.00", "20.00", "25.00", "25.00"]}


MAP_V3 = FIXTURES / "map-v3.json"


@pytest.mark.parametrize("document,data", [
    ("map.json", MAP_V2.read_bytes()), ("map.json", MAP_V3.read_bytes()),
    ("map.csv", map_csv(json.loads(MAP_V3.read_text()), columns=MAP_CSV_COLUMNS_V3)),
], ids=["version 2", "version 3", "CSV of version 3"])
def test_maps_before_version_4_have_none_of_its_figures(tmp_path, document, data):
    """No cycles, line reads nor verdict: n/a; the chains' peak GB/s the report's own."""
    f = tmp_path / document
    f.write_bytes(data)
    p = report([f])
    assert p.returncode == 0, p.stderr
    out = p.stdout.decode()
    assert ("core clock n/a" in out.splitlines()) == document.endswith(".json")
    rows = level_rows(out)
    assert rows
    for columns, below in rows.values():
        cycles, independent, streaming, verdict = (columns[2], *columns[7:])
        assert (cycles, independent, streaming, verdict) == ("n/a", "n/a", "n/a", "n/a")
        assert all(line.startswith("still rising at ") for line in below), "no evidence"
    assert any(columns[6] != "n/a" for columns, _ in rows.values())


def series_outputs(out):
    """The map summary's text of each series, from its heading on, by its page size."""
    parts = re.split(r"^chase kernel, (\w+) pages:$", out, flags=re.M)
    return dict(zip(parts[1::2], parts[2::2]))


def test_a_version_8_map_says_which_curves_still_rise_and_which_ceilings_are_passed(tmp_path):
    """Of V8_MAP: L3's sizes still rising, in their notes and below their level, and the
    verdict "ceiling passed" of L2, and of main memory on 2 MiB pages, with its evidence;
    the shares these go by in the line of the verdicts' settings."""
    f = tmp_path / "map.json"
    f.write_text(json.dumps(V8_MAP))
    out = report([f]).stdout.decode()
    assert "; a ceiling the chains pass by more than 5 % is none of their limits; a peak at " \
           "the largest K more than 3 % above the K before is still rising\n" in out
    rising = [" ".join(line.split()[:2]) for line in out.splitlines()
              if line.endswith("  still rising")]
    assert rising == ["2 MiB", "4 MiB", "8 MiB", "16 MiB"] * 2
    l3 = ["bandwidth (4 of 4 sizes): bandwidth at every size",
          "still rising at 4 of its sizes: the limit was not found"]
    l2 = ["ceiling passed (4 of 4 sizes): ceiling passed at every size"]
    for pages, memory in (("4k", "page walk"), ("2m", "ceiling passed")):
        rows = level_rows(series_outputs(out)[pages])
        assert {name: (columns[-1], below) for name, (columns, below) in rows.items()
                if name != "L1"} == {
            "L2": ("ceiling passed", l2), "L3": ("bandwidth", l3),
            "memory": (memory, [f"{memory} (5 of 5 sizes): {memory} at every size"])}


def test_the_quick_map_says_what_it_leaves_out_and_takes_its_levels_from_mlp_map(tmp_path):
    """Below the heading, what the quick map measures and leaves out; its levels those of
    the document, one size each, where the steps would join L2's 256 KiB and L3's 8 MiB
    (as they are where it is not marked quick)."""
    f = tmp_path / "quick.json"
    f.write_text(json.dumps(quick_map()))
    lines = report([f]).stdout.decode().splitlines()
    assert lines[1] == (
        "quick map (mlp-map --quick): one size in each cache level and one in main memory, "
        "K = 1-2,4,8,16,32, 3 samples a cell; left out: the sizes between and around the "
        "levels' middles, the chain counts between those measured, and the samples past the 3 "
        "that confirm a cell against a disturbance of the machine")
    assert "levels (mlp-map's, by the reported caches: one size a level leaves no steps to " \
           "find them by):" in lines
    levels = {name: columns[0] for name, (columns, _) in level_rows("\n".join(lines)).items()}
    assert levels == {"L1": "32 KiB - 32 KiB", "L2": "256 KiB - 256 KiB",
                      "L3": "8 MiB - 8 MiB", "memory": "256 MiB - 256 MiB"}
    assert not [line for line in lines if line.startswith("the reported ")]
    # Not marked quick, its levels are still the document's, not the steps the report finds.
    f.write_bytes(changed(quick_map(), "settings", "quick", False))
    out = report([f]).stdout.decode()
    assert "quick map" not in out
    assert level_rows(out)["L3"][0][0] == "8 MiB - 8 MiB"
