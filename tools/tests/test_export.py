"""The figures as CSV and JSON (export)."""

import csv
import json

import pytest

from builders import (CSV_HEADER, DISTURBED, FIXTURES, KiB, LEVEL, LOADED, MAP_LOADED,
                      MAP_TOGETHER, MAP_V2, STEPS, TOGETHER, V2_MAP, capture, fixture_seconds,
                      report, v2_changed)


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
    for r in rows_[64:]:
        k = int(r["k"])
        assert (r["file"], r["buffer_mb"], r["steps"]) == (DISTURBED.name, "8", "8388608")
        assert r["seconds"] == f"{t[k - 1]:.6f}"
        assert float(r["ns_per_read"]) == pytest.approx(t[k - 1] / (k * STEPS[8]) * 1e9,
                                                         rel=1e-5)
        assert float(r["reads_in_flight"]) == pytest.approx(k * t[0] / t[k - 1], rel=1e-5)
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
    for key in ("run", "file", "buffer_mb", "steps", "latency_ns", "peak_reads_in_flight",
                "peak_k", "knee_k", "reads_per_s", "bytes_per_s", "line_bytes"):
        assert str(whole[key]) == rows_[0][key]
    for chain, r in zip(whole["chains"], rows_):
        assert chain["seconds"] == float(r["seconds"])
        assert chain["disturbed"] == (r["disturbed"] == "1")
        for key in ("k", "ns_per_read", "reads_in_flight"):
            assert str(chain[key]) == r[key]


def test_figures_that_cannot_be_computed_are_empty(tmp_path):
    f = tmp_path / "run.txt"
    f.write_bytes(capture([0.0] + LEVEL[1:]))
    p = report([f, "--csv", tmp_path / "f.csv", "--json", tmp_path / "f.json"])
    assert p.returncode == 0, p.stderr
    row = next(csv.DictReader((tmp_path / "f.csv").open()))
    assert [row[c] for c in ("reads_in_flight", "latency_ns", "peak_reads_in_flight",
                             "peak_k", "knee_k", "reads_per_s", "bytes_per_s")] == [""] * 7
    (whole,) = json.loads((tmp_path / "f.json").read_text())["runs"]
    assert whole["peak_k"] is None and whole["chains"][0]["reads_in_flight"] is None


MAP_CSV_HEADER = ["document", "kernel", "pages", "size_bytes", "k", "steps", "best_s",
                  "ns_per_read", "reads_in_flight", "counts", "flags", "core_limited",
                  "latency_ns", "peak_reads_in_flight", "peak_k", "knee_k", "bytes_per_s"]


def csv_rows(args):
    p = report([*args, "--csv", "-"])
    assert p.returncode == 0, p.stderr
    text = p.stdout.decode()
    assert text.split("\n", 1)[0] == ",".join(MAP_CSV_HEADER)
    return list(csv.DictReader(text.splitlines()))


def number_or_empty(text):
    return None if text == "" else float(text)


def test_map_csv_has_a_row_per_cell_with_its_sizes_curve():
    rows_ = csv_rows([MAP_V2])
    assert len(rows_) == len(V2_MAP["cells"])
    curves = {c["size_bytes"]: c for c in V2_MAP["curves"]}
    for row, cell in zip(rows_, V2_MAP["cells"], strict=True):
        assert row["document"] == "map-v2.json"
        assert [row[c] for c in ("kernel", "pages")] == [cell["kernel"], cell["pages"]]
        assert [int(row[c]) for c in ("size_bytes", "k", "steps")] == \
            [cell["size_bytes"], cell["k"], cell["steps"]]
        assert float(row["best_s"]) == cell["best_s"]
        assert float(row["ns_per_read"]) == pytest.approx(cell["ns_per_read"], rel=1e-5)
        assert number_or_empty(row["reads_in_flight"]) == \
            pytest.approx(cell["reads_in_flight"], rel=1e-5)
        assert (row["counts"], row["flags"], row["core_limited"]) == \
            (str(int(cell["counts"])), ";".join(cell["flags"]), str(int(cell["core_limited"])))
        curve = curves[cell["size_bytes"]]
        for column in ("latency_ns", "peak_reads_in_flight", "peak_k", "bytes_per_s"):
            assert number_or_empty(row[column]) == pytest.approx(curve[column], rel=1e-5)
    assert {row["knee_k"] for row in rows_ if row["size_bytes"] == str(16 * KiB)} == {"8"}


@pytest.mark.parametrize("data,k,expect", [
    (v2_changed(16 * KiB, 8, best_s=None, core_limited=False), 8,
     {"best_s": "", "ns_per_read": "", "reads_in_flight": "", "counts": "0",
      "flags": "unmeasured", "core_limited": "0", "peak_k": "4"}),
    (v2_changed(16 * KiB, 1, slower_than_history=True), 2,
     {"reads_in_flight": "", "counts": "0", "flags": "no_latency", "latency_ns": "",
      "peak_reads_in_flight": "", "peak_k": "", "knee_k": "", "bytes_per_s": ""}),
], ids=["an unmeasured cell", "a size without a latency"])
def test_map_csv_leaves_what_cannot_be_computed_empty(tmp_path, data, k, expect):
    f = tmp_path / "map.json"
    f.write_bytes(data)
    (row,) = [r for r in csv_rows([f]) if (r["size_bytes"], r["k"]) == (str(16 * KiB), str(k))]
    assert {column: row[column] for column in expect} == expect


def test_map_csv_of_maps_given_as_csv_and_json():
    """A version 1 CSV carries no core_limited; each document's rows are named by it."""
    given = list(csv.DictReader((FIXTURES / "default-map.csv").open()))
    rows_ = csv_rows([FIXTURES / "default-map.csv", MAP_V2])
    from_csv = [r for r in rows_ if r["document"] == "default-map.csv"]
    assert len(from_csv) == len(given)
    assert len(rows_) == len(given) + len(V2_MAP["cells"])
    key = ("kernel", "pages", "size_bytes", "k", "steps", "best_s")
    assert sorted(tuple(r[c] for c in key) for r in from_csv) == \
        sorted(tuple(r[c] for c in key) for r in given)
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
        curve = curves[(int(row["size_bytes"]), int(row["cpu"]),
                        number_or_empty(row["load_delay"]))]
        assert number_or_empty(row["load_bytes_per_s"]) == \
            pytest.approx(curve["load_bytes_per_s"], rel=1e-5)
        assert float(row["latency_ns"]) == pytest.approx(curve["latency_ns"], rel=1e-5)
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
