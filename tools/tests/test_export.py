"""The figures as CSV and JSON (export)."""

import csv
import json

import pytest

from builders import (CSV_HEADER, DISTURBED, FIXTURES, KiB, LEVEL, LOADED, MAP_LOADED,
                      MAP_TOGETHER, MAP_V2, MAP_V4, MiB, PREFETCHED_GBPS, PREFETCHED_MAP, STEPS,
                      TOGETHER, V2_MAP, V6_LEVELS, V8_MAP, capture, cells_changed,
                      fixture_seconds, report, v2_changed, v3_cell, v3_curve, v3_document,
                      v6_map)


def test_csv_rows(tmp_path):
    out = tmp_path / "runs.csv"
    p = report(["mlp256.txt", DISTURBED.name, "--csv", out], cwd=FIXTURES)
    assert p.returncode == 0, p.stderr
    text = out.read_text()
    assert text.splitlines()[0] == CSV_HEADER
    rows_ = list(csv.DictReader(text.splitlines()))
    assert len(rows_) == 128
    assert [r["run"] for r in rows_[::64]] == ["mlp256.txt", DISTURBED.name]
    assert [r["k"] for r in rows_[:64]] == [str(k) for k in range(1, 65)]
    t = fixture_seconds(DISTURBED.name)
    least = min(t[k - 1] for k in range(1, 65) if not 46 <= k <= 52)     # t(8)
    for r in rows_[64:]:
        k = int(r["k"])
        assert (r["file"], r["buffer_mb"], r["steps"]) == (DISTURBED.name, "8", "8388608")
        assert r["seconds"] == f"{t[k - 1]:.6f}"
        assert float(r["ns_per_read"]) == pytest.approx(t[k - 1] / (k * STEPS[8]) * 1e9,
                                                         rel=1e-5)
        assert float(r["reads_in_flight"]) == pytest.approx(k * least / t[k - 1], rel=1e-5)
        assert r["disturbed"] == ("1" if 46 <= k <= 52 else "0")
        assert r["disturbed_ranges"] == "46-52"
    assert {r["disturbed_ranges"] for r in rows_[:64]} == {""}


def test_json_holds_what_csv_holds(tmp_path):
    p = report([DISTURBED, "--csv", tmp_path / "f.csv", "--json", tmp_path / "f.json"])
    assert p.returncode == 0, p.stderr
    rows_ = list(csv.DictReader((tmp_path / "f.csv").open()))
    (whole,) = json.loads((tmp_path / "f.json").read_text())["runs"]
    assert whole["disturbed_ranges"] == [[46, 52]]
    assert len(whole["chains"]) == 64
    for key in ("run", "file", "buffer_mb", "steps", "latency_ns", "latency_k",
                "one_chain_ns", "peak_reads_in_flight", "peak_k", "knee_k", "reads_per_s",
                "bytes_per_s", "line_bytes"):
        assert str(whole[key]) == rows_[0][key]
    for chain, r in zip(whole["chains"], rows_):
        assert chain["seconds"] == float(r["seconds"])
        assert chain["disturbed"] == (r["disturbed"] == "1")
        for key in ("k", "ns_per_read", "reads_in_flight"):
            assert str(chain[key]) == r[key]


@pytest.mark.parametrize("times,summary", [([0.0] + LEVEL[1:], True), ([0.0] * 64, False)],
                         ids=["t(1) of 0", "every time 0"])
def test_figures_that_cannot_be_computed_are_empty(tmp_path, times, summary):
    f = tmp_path / "run.txt"
    f.write_bytes(capture(times))
    p = report([f, "--csv", tmp_path / "f.csv", "--json", tmp_path / "f.json"])
    assert p.returncode == 0, p.stderr
    row = next(csv.DictReader((tmp_path / "f.csv").open()))
    assert [row[c] for c in ("reads_in_flight", "one_chain_ns")] == ["", ""]
    assert [row[c] == "" for c in ("latency_ns", "latency_k", "peak_reads_in_flight",
                                   "peak_k", "knee_k", "reads_per_s", "bytes_per_s")] == \
        [not summary] * 7
    (whole,) = json.loads((tmp_path / "f.json").read_text())["runs"]
    assert (whole["peak_k"] is None) != summary
    assert whole["chains"][0]["reads_in_flight"] is None


MAP_CSV_HEADER = ["document", "kernel", "pages", "size_bytes", "k", "walk", "steps", "time_s",
                  "ns_per_read", "loaded_latency_ns", "reads_in_flight", "counts", "flags",
                  "core_limited", "slower_than_history", "fast_state_s", "slow_state_s",
                  "lower_quartile_s", "upper_quartile_s", "latency_ns", "latency_k",
                  "one_chain_ns", "lone_chain_slower", "running_ns", "running_differs",
                  "peak_reads_in_flight", "peak_k", "knee_k", "still_rising", "bytes_per_s",
                  "line_bytes"]


def csv_rows(args):
    p = report([*args, "--csv", "-"])
    assert p.returncode == 0, p.stderr
    text = p.stdout.decode()
    assert text.split("\n", 1)[0] == ",".join(MAP_CSV_HEADER)
    return list(csv.DictReader(text.splitlines()))


def number_or_empty(text):
    return None if text == "" else float(text)


# map-v2's curves by the rule (its own are version 2's): latency ns and K, one chain ns,
# peak, peak K, knee K, GB/s.
V2_CURVES = {16 * KiB: (1.0, 1, 1.0, 3.3, 8, 4, 211.2),
             256 * KiB: (0.05 / 28750000 * 1e9, 4, 2.0, 0.05 / 28750000 / 3.1e-10, 8, 8,
                         64 / 0.31),
             4 * MiB: (0.049998 / 3846000 * 1e9, 2, None, 6.5, 8, 8, 32.0),
             64 * MiB: (80.0, 1, 80.0, None, None, None, None)}


def test_map_csv_has_a_row_per_cell_with_its_sizes_curve():
    rows_ = csv_rows([MAP_V2])
    assert len(rows_) == len(V2_MAP["cells"])
    for row, cell in zip(rows_, V2_MAP["cells"], strict=True):
        assert row["document"] == "map-v2.json"
        assert [row[c] for c in ("kernel", "pages", "walk")] == \
            [cell["kernel"], cell["pages"], "warm"]
        assert [int(row[c]) for c in ("size_bytes", "k", "steps")] == \
            [cell["size_bytes"], cell["k"], cell["steps"]]
        assert float(row["time_s"]) == cell["best_s"]
        assert float(row["ns_per_read"]) == pytest.approx(cell["ns_per_read"], rel=1e-5)
        assert float(row["loaded_latency_ns"]) == \
            pytest.approx(cell["k"] * cell["ns_per_read"], rel=1e-5)
        # Every cell but the unconfirmed ones counts (version 2 flagged 256 KiB's K = 4 and
        # 4 MiB's K = 2 to 8); each that counts has the latency over its time per read.
        assert (row["counts"], row["flags"]) == \
            (("1", "") if cell["confirmed"] else ("0", "unconfirmed"))
        assert number_or_empty(row["reads_in_flight"]) == pytest.approx(
            float(row["latency_ns"]) / cell["ns_per_read"] if cell["confirmed"] else None,
            rel=1e-5)
        assert (row["core_limited"], row["slower_than_history"]) == \
            (str(int(cell["core_limited"])), "0")
        figures = [number_or_empty(row[c]) for c in ("latency_ns", "latency_k", "one_chain_ns",
                                                      "peak_reads_in_flight", "peak_k",
                                                      "knee_k", "bytes_per_s")]
        expected = V2_CURVES[cell["size_bytes"]]
        assert figures == pytest.approx([*expected[:6], expected[6] and expected[6] * 1e9],
                                        rel=1e-5)
        assert row["lone_chain_slower"] == str(int(cell["size_bytes"] == 256 * KiB))
        assert (row["running_ns"], row["running_differs"], row["line_bytes"]) == ("", "0", "64")


@pytest.mark.parametrize("data,k,expect", [
    (v2_changed(16 * KiB, 8, best_s=None, core_limited=False), 8,
     {"time_s": "", "ns_per_read": "", "loaded_latency_ns": "", "reads_in_flight": "",
      "counts": "0", "flags": "unmeasured", "core_limited": "0", "peak_k": "4"}),
    (cells_changed(V2_MAP, {"size_bytes": 16 * KiB}, confirmed=False), 2,
     {"reads_in_flight": "", "counts": "0", "flags": "unconfirmed", "latency_ns": "",
      "latency_k": "", "one_chain_ns": "", "lone_chain_slower": "0",
      "peak_reads_in_flight": "", "peak_k": "", "knee_k": "", "bytes_per_s": ""}),
], ids=["an unmeasured cell", "a size without a latency"])
def test_map_csv_leaves_what_cannot_be_computed_empty(tmp_path, data, k, expect):
    f = tmp_path / "map.json"
    f.write_bytes(data)
    (row,) = [r for r in csv_rows([f]) if (r["size_bytes"], r["k"]) == (str(16 * KiB), str(k))]
    assert {column: row[column] for column in expect} == expect


def test_map_csv_of_a_version_3_map_has_its_running_cell_states_and_quartiles(tmp_path):
    cells = v3_curve(64 * MiB, {1: 17.0, 2: 20.0}) + [
        v3_cell(64 * MiB, 4, 7.0, states=(7.0, 12.0), quartiles=(6.5, 11.0)),
        v3_cell(64 * MiB, 1, 115.0, walk="running")]
    f = tmp_path / "map.json"
    f.write_text(json.dumps(v3_document(cells)))
    rows_ = csv_rows([f])
    assert [(r["k"], r["walk"]) for r in rows_] == \
        [("1", "warm"), ("2", "warm"), ("4", "warm"), ("1", "running")]
    assert [number_or_empty(r["reads_in_flight"]) for r in rows_] == \
        pytest.approx([1.0, 1.7, 17 / 7, None])
    assert float(rows_[2]["fast_state_s"]) == pytest.approx(7e-9 * 4000)
    assert float(rows_[2]["slow_state_s"]) == pytest.approx(12e-9 * 4000)
    assert [float(rows_[2][q]) for q in ("lower_quartile_s", "upper_quartile_s")] == \
        pytest.approx([6.5e-9 * 4000, 11e-9 * 4000])
    running = rows_[3]
    assert (running["counts"], float(running["ns_per_read"])) == ("1", 115.0)
    assert {(float(r["running_ns"]), r["running_differs"]) for r in rows_} == {(115, "1")}


def test_map_csv_of_maps_given_as_csv_and_json():
    """A version 1 CSV carries no core_limited; each document's rows are named by it."""
    given = list(csv.DictReader((FIXTURES / "default-map.csv").open()))
    rows_ = csv_rows([FIXTURES / "default-map.csv", MAP_V2])
    from_csv = [r for r in rows_ if r["document"] == "default-map.csv"]
    assert len(from_csv) == len(given)
    assert len(rows_) == len(given) + len(V2_MAP["cells"])
    key = ("kernel", "pages", "size_bytes", "k", "steps")
    assert sorted(tuple(r[c] for c in key) + (r["time_s"],) for r in from_csv) == \
        sorted(tuple(r[c] for c in key) + (r["best_s"],) for r in given)
    assert {r["core_limited"] for r in from_csv} == {""}
    assert {(r["counts"], r["flags"] == "") for r in from_csv} == {("1", True), ("0", False)}


@pytest.mark.parametrize("files,document,keys", [
    ([MAP_LOADED], LOADED, [(1, None), (1, 0), (1, 100), (1, 1000)]),
    ([MAP_TOGETHER, MAP_V2], TOGETHER, [(0, None), (1, None)]),
], ids=["loaded", "together, beside an ordinary map"])
def test_map_csv_names_each_curves_cpu_and_load_level(files, document, keys):
    """The columns are added where a map has several curves per buffer: any other map's
    rows leave them empty."""
    p = report([*files, "--csv", "-"])
    assert p.returncode == 0, p.stderr
    text = p.stdout.decode()
    assert text.split("\n", 1)[0] == ",".join(MAP_CSV_HEADER + ["cpu", "load_delay",
                                                                "load_bytes_per_s"])
    rows_ = list(csv.DictReader(text.splitlines()))
    mine = [r for r in rows_ if r["document"] == files[0].name]
    assert len(mine) == len(document["cells"])
    assert list(dict.fromkeys((int(r["cpu"]), number_or_empty(r["load_delay"]))
                              for r in mine)) == keys
    curves = {(c["size_bytes"], c["cpu"], c["load_delay"]): c for c in document["curves"]}
    for row in mine:
        key = (int(row["size_bytes"]), int(row["cpu"]), number_or_empty(row["load_delay"]))
        assert number_or_empty(row["load_bytes_per_s"]) == \
            pytest.approx(curves[key]["load_bytes_per_s"], rel=1e-5)
        # The latency, the least loaded latency of the cells of the row's own curve.
        assert float(row["latency_ns"]) == min(
            float(r["loaded_latency_ns"]) for r in mine
            if (int(r["size_bytes"]), int(r["cpu"]), number_or_empty(r["load_delay"])) == key)
    others = [r for r in rows_ if r not in mine]
    assert len(others) == (len(V2_MAP["cells"]) if MAP_V2 in files else 0)
    assert {(r["cpu"], r["load_delay"], r["load_bytes_per_s"]) for r in others} <= \
        {("", "", "")}


def test_map_json_names_each_curves_cpu_and_load_level_only_where_there_are_several():
    p = report([MAP_LOADED, MAP_V2, "--json", "-"])
    loaded, ordinary = json.loads(p.stdout)["maps"]
    assert [(s["cpu"], s["load_delay"]) for s in loaded["series"]] == \
        [(1, None), (1, 0), (1, 100), (1, 1000)]
    assert [size["load_bytes_per_s"] for size in loaded["series"][0]["sizes"]] == [0.0, 0.0]
    assert loaded["machine_curves"] == []
    assert "machine_curves" not in ordinary and "cpu" not in ordinary["series"][0]
    assert "load_bytes_per_s" not in ordinary["series"][0]["sizes"][0]


def test_map_exports_of_a_version_4_map():
    """A line read's row: its time per line, and no loaded latency or reads in flight, which
    are a chain's. The levels in JSON with their cycles, GB/s and verdict as printed."""
    rows_ = csv_rows([MAP_V4])
    line_reads = [r for r in rows_ if r["walk"] in ("independent", "streaming")]
    assert [(r["size_bytes"], r["walk"], r["ns_per_read"]) for r in line_reads] == [
        (str(size), walk, ns) for size, figures in ((16 * KiB, ("0.2", "0.1")),
                                                    (32 * KiB, ("0.2", "0.1")),
                                                    (128 * KiB, ("0.5", "0.25")))
        for walk, ns in zip(("independent", "streaming"), figures)]
    assert {(r["k"], r["loaded_latency_ns"], r["reads_in_flight"], r["counts"])
            for r in line_reads} == {("1", "", "", "1")}
    (mlp_map,) = json.loads(report([MAP_V4, "--json", "-"]).stdout)["maps"]
    levels = mlp_map["series"][0]["levels"]
    assert [(lv["name"], lv["latency_cycles"], lv["peak_bytes_per_s"],
             lv["independent_bytes_per_s"], lv["streaming_bytes_per_s"], lv["verdict"])
            for lv in levels] == [("L1", 4.0, 256e9, 320e9, 640e9, "core"),
                                  ("L2", 16.0, 80e9, 128e9, 256e9, "reads in flight")]
    assert levels[1]["verdict_evidence"].startswith("the chains' peak 80.0 GB/s")


CEILING_COLUMNS = ["independent_bytes_per_s", "streaming_bytes_per_s",
                   "prefetched_streaming_bytes_per_s", "streaming_ceiling_bytes_per_s",
                   "independent_lines_per_s", "streaming_lines_per_s", "writes_bytes_per_s",
                   "nontemporal_writes_bytes_per_s", "line_writes_bytes_per_s", "vector_form"]


def test_map_exports_of_a_version_6_map(tmp_path):
    """CSV: the curve's ceilings and the vector form last, where a map is of version 6; a map
    of an earlier version beside it gives its line reads alone. JSON: the write ceilings of
    each size and level, the line reads' lines a second, the vector form of each map."""
    f = tmp_path / "map.json"
    f.write_text(json.dumps(v6_map(writes=("line writes",))))
    p = report([f, MAP_V4, "--csv", "-"])
    assert p.returncode == 0, p.stderr
    text = p.stdout.decode()
    assert text.split("\n", 1)[0] == ",".join(MAP_CSV_HEADER + CEILING_COLUMNS)
    rows_ = list(csv.DictReader(text.splitlines()))
    l3 = {tuple(r[c] for c in CEILING_COLUMNS) for r in rows_
          if (r["document"], r["pages"], r["size_bytes"]) == ("map.json", "4k", str(2 * MiB))}
    assert l3 == {("60000000000", "100000000000", "", "100000000000", "937500000",
                   "1562500000", "", "", "30000000000", "avx512")}
    v4 = {tuple(r[c] for c in CEILING_COLUMNS) for r in rows_
          if (r["document"], r["size_bytes"]) == ("map-v4.json", str(128 * KiB))}
    assert v4 == {("128000000000", "256000000000", "", "256000000000", "2000000000",
                   "4000000000", "", "", "", "")}
    six, four = json.loads(report([f, MAP_V4, "--json", "-"]).stdout)["maps"]
    assert (six["vector_form"], four["vector_form"]) == \
        ({"name": "avx512", "bytes": 64, "widest": "avx512", "forced": False}, None)
    level = next(lv for lv in six["series"][0]["levels"] if lv["name"] == "L3")
    size = next(buffer for buffer in six["series"][0]["sizes"] if buffer["size_bytes"] == 2 * MiB)
    for entry in (level, size):
        assert (entry["writes_bytes_per_s"], entry["nontemporal_writes_bytes_per_s"],
                entry["line_writes_bytes_per_s"]) == (None, None, 30e9)
    assert (size["independent_lines_per_s"], size["streaming_lines_per_s"]) == \
        (937500000, 1562500000)


STREAMING_FIGURES = ["streaming_bytes_per_s", "prefetched_streaming_bytes_per_s",
                     "streaming_ceiling_bytes_per_s"]


def streaming_gbps(figures):
    """The GB/s of each of STREAMING_FIGURES of a CSV row (texts) or a JSON size or level
    (numbers), None where it has none."""
    return tuple(None if figures[name] in ("", None) else float(figures[name]) / 1e9
                 for name in STREAMING_FIGURES)


def test_map_exports_carry_both_streaming_reads_and_their_ceiling(tmp_path):
    """Per size in CSV and JSON, and per level in JSON: the streaming read's GB/s, the
    prefetched streaming read's and the streaming ceiling, the faster (of V8_MAP beside it,
    which has no prefetched streaming reads: none, and the streaming read's); each prefetched
    streaming cell a row of its own with its time per line and none of a chain's figures."""
    both, alone = tmp_path / "both.json", tmp_path / "alone.json"
    both.write_text(json.dumps(PREFETCHED_MAP))
    alone.write_text(json.dumps(V8_MAP))
    sizes, levels = {}, {}  # (document, pages, size or level) -> streaming_gbps
    for pages, rows in V6_LEVELS.items():
        for level, level_sizes, _, _, ceilings, _ in rows:
            streaming = ceilings["streaming"]
            prefetched = PREFETCHED_GBPS[level or level_sizes[0]]
            for name, gbps in (("both.json", (streaming, prefetched, max(streaming, prefetched))),
                               ("alone.json", (streaming, None, streaming))):
                sizes |= {(name, pages, size): gbps for size in level_sizes}
                if level:
                    levels[(name, pages, level)] = gbps
    p = report([both, alone, "--csv", "-"])
    assert p.returncode == 0, p.stderr
    rows_ = list(csv.DictReader(p.stdout.decode().splitlines()))
    assert {(r["document"], r["pages"], int(r["size_bytes"])): streaming_gbps(r)
            for r in rows_} == sizes
    prefetched = [r for r in rows_ if r["walk"] == "prefetched streaming"]
    assert {(r["k"], r["loaded_latency_ns"], r["reads_in_flight"], r["counts"])
            for r in prefetched} == {("1", "", "", "1")}
    assert {(r["pages"], int(r["size_bytes"])): float(r["ns_per_read"]) for r in prefetched} \
        == {(pages, size): pytest.approx(64 / gbps[1], rel=1e-5)
            for (name, pages, size), gbps in sizes.items() if name == "both.json"}
    figured = {}
    for mlp_map in json.loads(report([both, alone, "--json", "-"]).stdout)["maps"]:
        for series in mlp_map["series"]:
            figured |= {(mlp_map["label"], series["pages"],
                         entry.get("size_bytes") or entry["name"]): streaming_gbps(entry)
                        for entry in series["sizes"] + series["levels"]}
    assert figured == sizes | levels


def test_map_exports_say_whether_each_curve_still_rises(tmp_path):
    """Per size, on each of its rows in CSV (1, 0, or empty without a peak) and in JSON
    (true, false or null), as a version 8 document says it (V8_MAP: L3's sizes) or as the
    rule has it for an earlier one (map-v2: each peak at K = 8, its largest, and no peak at
    64 MiB); per level in JSON, how many of its sizes."""
    f = tmp_path / "map.json"
    f.write_text(json.dumps(V8_MAP))
    rising = {(pages, size): level == "L3" for pages, rows in V6_LEVELS.items()
              for level, sizes, *_ in rows for size in sizes}
    p = report([f, MAP_V2, "--csv", "-"])
    assert p.returncode == 0, p.stderr
    rows_ = list(csv.DictReader(p.stdout.decode().splitlines()))
    assert {(r["document"], r["pages"], int(r["size_bytes"]), r["still_rising"])
            for r in rows_} == {
        *(("map.json", pages, size, str(int(up))) for (pages, size), up in rising.items()),
        *(("map-v2.json", "4k", size, up) for size, up in (
            (16 * KiB, "1"), (256 * KiB, "1"), (4 * MiB, "1"), (64 * MiB, "")))}
    v8, v2 = json.loads(report([f, MAP_V2, "--json", "-"]).stdout)["maps"]
    assert {(series["pages"], size["size_bytes"]): size["still_rising"]
            for series in v8["series"] for size in series["sizes"]} == rising
    assert [size["still_rising"] for size in v2["series"][0]["sizes"]] == \
        [True, True, True, None]
    assert [(level["name"], level["sizes_still_rising"])
            for level in v8["series"][0]["levels"]] == \
        [("L1", 0), ("L2", 0), ("L3", 4), ("memory", 0)]
