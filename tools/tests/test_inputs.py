"""Reading the files given: errors, names and steps per chain (inputs)."""

import json

import pytest

from mlp_report import inputs
from builders import (FIXTURES, GOOD_MAP, GOOD_MAP_JSON, LOADED, MAP_CSV_COLUMNS_V3,
                      MAP_CSV_COLUMNS_V4, MAP_CSV_COLUMNS_V6, MiB, PREFETCHED_MAP, TLB_MAP,
                      TOGETHER, V2_MAP, V4_MAP, V5_MAP, V6_MAP, capture, changed, cut_after,
                      full, map_csv, report, rows, v3_cell, v3_curve, v3_document)


BAD = [
    ("empty", b"", ["empty input"]),
    ("blank lines", b"\n\r\n\n", ["empty input"]),
    ("standard output", b"Error <x>\n", ["not the standard error"]),
    ("binary", bytes(range(256)) * 4, ["not the standard error"]),
    ("cut during init", b"Init memory...", ["line 1", "cut off during"]),
    ("no table", b"Init memory...\b\b Done (8MB)\n", ["line 1", "no table"]),
    ("cut LF", cut_after(full(), 20), ["20 of 64 values", "line 4"]),
    ("cut CRLF", cut_after(full("\r\n"), 20), ["20 of 64 values", "line 4"]),
    ("cut mid value", cut_after(full(), 20) + b"0.7", ["20 of 64", "'0.7' cut short"]),
    ("no closing brace", full()[:-5], ["64 of 64 values", "no closing"]),
    ("63 values", capture([0.5] * 63), ["63 values, expected 64"]),
    ("65 values", capture([0.5] * 65), ["65 values, expected 64"]),
    ("bad value", capture([0.5] * 9 + ["0.1x"] + [0.5] * 54),
     ["line 3", "'0.1x' is not a time"]),
    ("nan", capture([0.5] * 63 + ["-nan"]), ["line 9", "'-nan' is not a time"]),
    ("unknown size", capture([0.5] * 64, mb=16), ["line 1", "16MB", "--steps"]),
    ("run cut, then a new run", cut_after(full(), 20) + b"\n" + full(),
     ["line 5", "new run", "20 of 64 values"]),
    ("text before the table", b"Init memory...\b\b Done (8MB)\nhello\n{ 0.1,\n",
     ["line 2", "expected the table", "'hello'"]),
]


def test_one_bad_file_among_good_ones(tmp_path):
    bad = tmp_path / "cut.txt"
    bad.write_bytes(cut_after(full(), 30))
    png = tmp_path / "out.png"
    p = report([FIXTURES / "mlp256.txt", bad, "--plot", png])
    assert p.returncode == 1
    assert "mlp256.txt: 256 MB buffer" in p.stdout.decode()   # good one still shown
    assert f"{bad}: table" in p.stderr.decode()
    assert not png.exists()


def test_steps_option_for_other_sizes(tmp_path):
    f = tmp_path / "run.txt"
    f.write_bytes(capture([2.0] * 64, mb=16))
    p = report([f, "--steps", 1000])
    assert p.returncode == 0, p.stderr
    assert "16 MB buffer, 1000 steps per chain" in p.stdout.decode()
    assert rows(p.stdout)[2] == (pytest.approx(1e6), 2.0)   # 2 s / 2000 reads


@pytest.mark.parametrize("files,labels", [
    (["/long/path/to/run.txt"], ["run.txt"]),
    (["a/run.txt", "b/run.txt"], ["a/run.txt", "b/run.txt"]),
    (["x/a/run.txt", "y/a/run.txt", "b/other.txt"], ["x/a/run.txt", "y/a/run.txt", "other.txt"]),
    (["run.txt", "sub/run.txt"], ["run.txt", "sub/run.txt"]),
    (["run.txt", "./run.txt"], ["run.txt", "run.txt [2]"]),
    (["-"], ["stdin"]),
])
def test_run_names(files, labels):
    assert inputs.labels([(f, 1) for f in files]) == labels


# The first line writes cell of the version 6 map, and the first prefetched streaming cell of
# the version 8 map.
LINE_WRITES = next(i for i, cell in enumerate(V6_MAP["cells"]) if cell["walk"] == "line writes")
PREFETCHED = next(i for i, cell in enumerate(PREFETCHED_MAP["cells"])
                  if cell["walk"] == "prefetched streaming")


# A version 3 map: two warm cells and the running one.
V3 = v3_document(v3_curve(MiB, {1: 10.0, 2: 12.0}) + [v3_cell(MiB, 1, 11.0, walk="running")])


MAP_ERRORS = [
    ("empty document", b"", ["empty input"]),
    ("JSON cut short", GOOD_MAP_JSON[:len(GOOD_MAP_JSON) // 2], ["not valid JSON (cut short?)"]),
    ("not JSON", b"{ schema: 1 }", ["line 1 column 3: not valid JSON"]),
    ("another document", json.dumps({"runs": []}).encode(), ["field 'schema' missing"]),
    ("unknown schema version", changed(GOOD_MAP, "schema_version", 10),
     ["field 'schema_version' is 10", "reads versions 1, 2, 3, 4, 5, 6, 7, 8 and 9"]),
    ("no context", changed(GOOD_MAP, "context", ...), ["field 'context' missing"]),
    ("cell without its time", changed(GOOD_MAP, "cells", 3, "best_s", ...),
     ["field 'cells[3].best_s' missing"]),
    ("chain count as text", changed(GOOD_MAP, "cells", 0, "k", "1"),
     ["field 'cells[0].k' is '\"1\"', expected a whole number"]),
    ("chain count out of range", changed(GOOD_MAP, "cells", 2, "k", 129),
     ["cells[2]: field 'k' is 129, expected from 1 to 128 for the chase kernel"]),
    ("bytes kernel's chain count out of range",
     changed(json.loads(changed(GOOD_MAP, "cells", 2, "kernel", "bytes")), "cells", 2, "k", 65),
     ["cells[2]: field 'k' is 65, expected from 1 to 64 for the bytes kernel"]),
    ("negative time", changed(GOOD_MAP, "cells", 1, "best_s", -1.0),
     ["cells[1]: field 'best_s' is -1.0"]),
    ("no cells", changed(GOOD_MAP, "cells", []), ["no cells"]),
    ("CSV without a column", map_csv(GOOD_MAP, drop="best_s"),
     ["line 1: column 'best_s' missing from the header (or 'time_s', from version 3 on)"]),
    ("CSV with a bad chain count", map_csv(GOOD_MAP).replace(b",1,", b",x,", 1),
     ["line 2: field 'k' is 'x', expected a number"]),
    ("CSV row cut short", map_csv(GOOD_MAP)[:-40], ["fewer fields than the header's 14"]),
    ("CSV header alone", map_csv(GOOD_MAP).split(b"\n")[0] + b"\n", ["no cells"]),
    ("version 2 cell without its rounds", changed(V2_MAP, "cells", 0, "sample_rounds", ...),
     ["field 'cells[0].sample_rounds' missing"]),
    ("version 2 rounds and samples differ in length",
     changed(V2_MAP, "cells", 5, "sample_rounds", [0]),
     ["cells[5]: fields 'samples_s', 'sample_rounds' and 'sample_times_s' differ in length"]),
    ("version 2 round as text", changed(V2_MAP, "cells", 1, "sample_rounds", 2, "2"),
     ["field 'cells[1].sample_rounds[2]' is '\"2\"', expected a whole number"]),
    ("load without its levels", changed(LOADED, "settings", "load", "delays", ...),
     ["field 'settings.load.delays' missing"]),
    ("load level as text", changed(LOADED, "cells", 7, "load_delay", "0"),
     ["field 'cells[7].load_delay' is '\"0\"', expected a whole number or null"]),
    ("CPU null", changed(TOGETHER, "cells", 0, "cpu", None),
     ["field 'cells[0].cpu' is 'null', expected a whole number"]),
    ("load rates and samples differ in length",
     changed(LOADED, "cells", 3, "sample_load_bytes_per_s", [0.0]),
     ["cells[3]: fields 'sample_load_bytes_per_s' and 'samples_s' differ in length"]),
    ("a level's cells repeat a chain count", changed(LOADED, "cells", 7, "k", 1),
     ["the cells of chase, 4k pages, 8 MiB, CPU 1, load delay 0 repeat a chain count"]),
    ("version 3 cell without its walk", changed(V3, "cells", 0, "walk", ...),
     ["field 'cells[0].walk' missing"]),
    ("version 3 cell without its time_s", changed(V3, "cells", 1, "time_s", ...),
     ["field 'cells[1].time_s' missing"]),
    ("unknown walk", changed(V3, "cells", 0, "walk", "cold"),
     ["cells[0]: field 'walk' is 'cold', expected \"warm\" or \"running\""]),
    ("a running walk at K = 2", changed(V3, "cells", 2, "k", 2),
     ["cells[2]: a running walk at K = 2: it is measured at K = 1 only"]),
    ("a warm chain count repeated", changed(V3, "cells", 1, "k", 1),
     ["the cells of chase, 4k pages, 1 MiB, CPU 0 repeat a chain count (field 'k') of one "
      "walk"]),
    ("states the wrong way round",
     changed(V3, "cells", 0, "states", {"fast_s": 2e-5, "slow_s": 1e-5, "slow_share": 0.2}),
     ["cells[0].states: a fast state of 2e-05 s and a slow one of 1e-05 s, expected "
      "0 < fast < slow"]),
    ("states without their share",
     changed(V3, "cells", 0, "states", {"fast_s": 1e-5, "slow_s": 2e-5}),
     ["field 'cells[0].states.slow_share' missing"]),
    ("quartiles the wrong way round",
     changed(V3, "cells", 0, "upper_quartile_s", 5e-6),
     ["cells[0]: quartiles of ", " s and 5e-06 s, expected 0 < lower <= upper"]),
    ("a quartile without the other", changed(V3, "cells", 1, "lower_quartile_s", None),
     ["cells[1]: fields 'lower_quartile_s' and 'upper_quartile_s': one without the other"]),
    ("version 3 CSV without the walk", map_csv(V3, drop="walk", columns=MAP_CSV_COLUMNS_V3),
     ["line 1: column 'walk' missing from the header"]),
    ("CSV with one state", map_csv(json.loads(changed(
        V3, "cells", 0, "states", {"fast_s": 1e-5, "slow_s": None, "slow_share": 0.2})),
        columns=MAP_CSV_COLUMNS_V3),
     ["line 2: fields 'fast_state_s' and 'slow_state_s': one without the other"]),
    # map-v4's cells 4 and 5: the independent and the streaming reads of 16 KiB.
    ("an independent walk at K = 2", changed(V4_MAP, "cells", 4, "k", 2),
     ["cells[4]: an independent walk at K = 2: it is measured at K = 1 only"]),
    ("a streaming walk at K = 8", changed(V4_MAP, "cells", 5, "k", 8),
     ["cells[5]: a streaming walk at K = 8: it is measured at K = 1 only"]),
    ("two streaming reads of one buffer", changed(V4_MAP, "cells", 4, "walk", "streaming"),
     ["the cells of chase, 4k pages, 16 KiB, CPU 0 repeat a chain count (field 'k') of one "
      "walk"]),
    ("unknown verdict", changed(V4_MAP, "curves", 2, "verdict", "memory"),
     ["field 'curves[2].verdict' is 'memory', expected \"core\", \"reads in flight\", "
      "\"page walk\", \"bandwidth\", \"ceiling passed\" or null"]),
    ("curve without its cycles", changed(V4_MAP, "curves", 1, "latency_cycles", ...),
     ["field 'curves[1].latency_cycles' missing"]),
    ("curve's line reads as text",
     changed(V4_MAP, "curves", 0, "streaming_bytes_per_s", "640 GB/s"),
     ["field 'curves[0].streaming_bytes_per_s' is '\"640 GB/s\"', expected a number or null"]),
    ("unknown verdict next to a level's", changed(V4_MAP, "levels", 1, "runner_up", "memory"),
     ["field 'levels[1].runner_up' is 'memory', expected \"core\", \"reads in flight\", "
      "\"page walk\", \"bandwidth\", \"ceiling passed\" or null"]),
    ("a level's size as text", changed(V4_MAP, "levels", 0, "sizes", 1, "32K"),
     ["field 'levels[0].sizes[1]' is '\"32K\"', expected a whole number"]),
    ("level without its name", changed(V4_MAP, "levels", 1, "name", ...),
     ["field 'levels[1].name' missing"]),
    ("core clock without its trust", changed(V4_MAP, "core_clock", "trusted", ...),
     ["field 'core_clock.trusted' missing"]),
    ("core clock's readings as a number", changed(V4_MAP, "core_clock", "readings", 12.5),
     ["field 'core_clock.readings' is '12.5', expected a whole number"]),
    ("version 5 core clock as one object", changed(V5_MAP, "core_clock", V4_MAP["core_clock"]),
     ["field 'core_clock' is", "expected a list"]),
    ("version 5 core clock without its CPU", changed(V5_MAP, "core_clock", 0, "cpu", ...),
     ["field 'core_clock[0].cpu' missing"]),
    ("version 5 core clock without its trust", changed(V5_MAP, "core_clock", 0, "trusted", ...),
     ["field 'core_clock[0].trusted' missing"]),
    ("a line writes walk at K = 2", changed(V6_MAP, "cells", LINE_WRITES, "k", 2),
     [f"cells[{LINE_WRITES}]: a line writes walk at K = 2: it is measured at K = 1 only"]),
    ("a prefetched streaming walk at K = 2",
     changed(PREFETCHED_MAP, "cells", PREFETCHED, "k", 2),
     [f"cells[{PREFETCHED}]: a prefetched streaming walk at K = 2: it is measured at K = 1 "
      "only"]),
    ("unknown write ceiling", changed(V6_MAP, "settings", "writes", 1, "stores"),
     ["field 'settings.writes[1]' is '\"stores\"', expected \"writes\", \"non-temporal "
      "writes\", \"line writes\""]),
    ("vector form without its width", changed(V6_MAP, "context", "vector_form", "bytes", ...),
     ["field 'context.vector_form.bytes' missing"]),
    ("vector form forced as text",
     changed(V6_MAP, "context", "vector_form", "forced", "no"),
     ["field 'context.vector_form.forced' is '\"no\"', expected true or false"]),
    ("curve's write ceiling as text", changed(V6_MAP, "curves", 3, "writes_bytes_per_s", "fast"),
     ["field 'curves[3].writes_bytes_per_s' is '\"fast\"', expected a number or null"]),
    ("level's write ceiling as text",
     changed(V6_MAP, "levels", 0, "line_writes_bytes_per_s", True),
     ["field 'levels[0].line_writes_bytes_per_s' is 'true', expected a number or null"]),
    ("version 6 CSV with two vector forms",
     map_csv(V6_MAP, columns=MAP_CSV_COLUMNS_V6).replace(b",avx512\n", b",avx2\n", 1),
     ["column 'vector_form' names more than one form: avx2, avx512"]),
    ("TLB map's section as a list", changed(TLB_MAP, "tlb", []),
     ["field 'tlb' is '[]', expected an object or null"]),
    ("TLB map without its guest", changed(TLB_MAP, "tlb", "guest", ...),
     ["field 'tlb.guest' missing"]),
    ("TLB map's clock as text", changed(TLB_MAP, "tlb", "clock_hz", "4 GHz"),
     ["field 'tlb.clock_hz' is '\"4 GHz\"', expected a number or null"]),
    ("reported TLB without its ways",
     changed(TLB_MAP, "tlb", "reported", "entries", 2, "ways", ...),
     ["field 'tlb.reported.entries[2].ways' missing"]),
    ("TLB chain count as text", changed(TLB_MAP, "tlb", "chains", 3, "8"),
     ["field 'tlb.chains[3]' is '\"8\"', expected a whole number"]),
    ("grid point's time as text",
     changed(TLB_MAP, "tlb", "pages", 0, "points", 3, "spread_ns", "1"),
     ["field 'tlb.pages[0].points[3].spread_ns' is '\"1\"', expected a number or null"]),
    ("grid point unconfirmed as null",
     changed(TLB_MAP, "tlb", "pages", 1, "points", 0, "control_confirmed", None),
     ["field 'tlb.pages[1].points[0].control_confirmed' is 'null', expected true or false"]),
    ("grid out of order", changed(TLB_MAP, "tlb", "pages", 0, "points", 2, "pages", 8),
     ["tlb.pages[0].points[2]: field 'pages' is 8, expected more than the point before's 10"]),
    ("level's reported entries not whole",
     changed(TLB_MAP, "tlb", "pages", 0, "levels", 1, "reported_entries", 2048.5),
     ["field 'tlb.pages[0].levels[1].reported_entries' is '2048.5', expected a whole number "
      "or null"]),
    ("level without its mismatch",
     changed(TLB_MAP, "tlb", "pages", 0, "levels", 0, "mismatch", ...),
     ["field 'tlb.pages[0].levels[0].mismatch' missing"]),
    ("walk as a number", changed(TLB_MAP, "tlb", "pages", 1, "walk", 9.8),
     ["field 'tlb.pages[1].walk' is '9.8', expected an object or null"]),
    ("walks in flight without their curve",
     changed(TLB_MAP, "tlb", "pages", 0, "walks_in_flight", "curve", ...),
     ["field 'tlb.pages[0].walks_in_flight.curve' missing"]),
    ("walks in flight's K as text",
     changed(TLB_MAP, "tlb", "pages", 0, "walks_in_flight", "curve", 1, "k", "2"),
     ["field 'tlb.pages[0].walks_in_flight.curve[1].k' is '\"2\"', expected a whole number"]),
    ("note not text", changed(TLB_MAP, "tlb", "pages", 1, "notes", 0, 3),
     ["field 'tlb.pages[1].notes[0]' is '3', expected text"]),
    ("version 7 map of no cells and no TLB map", changed(TLB_MAP, "tlb", None), ["no cells"]),
    ("CSV of a TLB map", b"page_size,layout,pages,span_bytes,k,ns_per_read,cycles_per_read,"
                         b"reads_in_flight,confirmed\n4k,spread,8,32768,1,1.0,4.0,1.0,1\n",
     ["mlp-map's CSV of a TLB map", "give mlp-report the TLB map's JSON document"]),
    ("version 4 CSV with an unknown verdict",
     map_csv(json.loads(changed(V4_MAP, "curves", 0, "verdict", "slow")),
             columns=MAP_CSV_COLUMNS_V4),
     ["line 2: field 'verdict' is 'slow', expected \"core\""]),
    ("version 4 CSV with cycles as text",
     map_csv(json.loads(changed(V4_MAP, "curves", 2, "latency_cycles", "16 cycles")),
             columns=MAP_CSV_COLUMNS_V4),
     ["line 14: field 'latency_cycles' is '16 cycles', expected a number"]),
]


@pytest.mark.parametrize("data,expect", [c[1:] for c in BAD + MAP_ERRORS],
                         ids=[c[0] for c in BAD + MAP_ERRORS])
def test_incomplete_or_wrong_input(tmp_path, data, expect):
    f = tmp_path / "bad.txt"
    f.write_bytes(data)
    png = tmp_path / "out.png"
    p = report([f, "--plot", png])
    err = p.stderr.decode()
    assert p.returncode == 1
    assert "Traceback" not in err
    assert str(f) in err
    for text in expect:
        assert text in err
    assert "no plot written" in err and not png.exists()
    assert p.stdout == b""
    first, *rest = err.splitlines()
    assert first.startswith(f"mlp-report: {f}: ")
    assert rest == [f"mlp-report: no plot written to {png}"]


def test_one_bad_map_among_good_ones(tmp_path):
    good, bad = tmp_path / "good.json", tmp_path / "bad.json"
    good.write_bytes(GOOD_MAP_JSON)
    bad.write_bytes(changed(GOOD_MAP, "schema_version", 10))
    png = tmp_path / "out.png"
    p = report([good, bad, "--plot", png])
    assert p.returncode == 1
    assert f"{good}: mlp-map document" in p.stdout.decode()
    assert f"{bad}: field 'schema_version'" in p.stderr.decode()
    assert not png.exists()
