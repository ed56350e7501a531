"""What the report tool's tests are made of: captures and map documents written here, the
fixtures' paths, and the command run in this process (report) or as a user runs it (run)."""

import io
import json
import os
import re
import subprocess
import sys
from pathlib import Path
from types import SimpleNamespace

from mlp_report import cli
from mlp_report.inputs import read_inputs

TOOL = Path(__file__).resolve().parents[1] / "mlp-report"
KiB, MiB = 2 ** 10, 2 ** 20


def report(args, stdin=b"", cwd=None):
    """The command's exit status, standard output and standard error (as bytes), run in
    this process by cli.report."""
    streams = {name: io.TextIOWrapper(io.BytesIO(), write_through=True)
               for name in ("stdout", "stderr")}
    stdin_stream = io.TextIOWrapper(io.BytesIO(stdin))
    saved = sys.stdin, sys.stdout, sys.stderr
    here = os.getcwd()
    try:
        sys.stdin, sys.stdout, sys.stderr = stdin_stream, streams["stdout"], streams["stderr"]
        if cwd is not None:
            os.chdir(cwd)
        try:
            status = cli.report([str(a) for a in args])
        except SystemExit as e:     # argparse's usage errors and --help
            status = e.code
    finally:
        sys.stdin, sys.stdout, sys.stderr = saved
        os.chdir(here)
    return SimpleNamespace(returncode=status, **{name: stream.buffer.getvalue()
                                                 for name, stream in streams.items()})


def run(args, stdin=b"", cwd=None):
    """The command tools/mlp-report run as a user runs it."""
    return subprocess.run([str(TOOL), *map(str, args)], input=stdin,
                          capture_output=True, cwd=cwd)


FIXTURES = Path(__file__).resolve().parent / "fixtures"


STEPS = {8: 8388608, 256: 2684354}


def capture(values, mb=8, nl="\n"):
    """Bytes of a run's standard error, laid out as the programs print it."""
    out = f"Init memory...\b\b Done ({mb}MB){nl}{{ "
    for i, v in enumerate(values, 1):
        out += v if isinstance(v, str) else f"{v:f}"
        out += "," + (nl + "  " if i % 8 == 0 else "")
    return (out + "\b }" + nl).encode()


def curve(flights, t1=1.0):
    """Times t(K) = K x t(1) / flight(K) for the given reads in flight."""
    return [k * t1 / f for k, f in enumerate(flights, 1)]


# Reads in flight: K up to 8, 8.5 at K=9, 9.6 (within 10 % of the top) from K=10, the top
# 10 at K=40, 9.9 after it.
KNEE = curve([k if k <= 8 else 8.5 if k == 9 else 9.6 if k < 40 else 10.0 if k == 40 else 9.9
              for k in range(1, 65)])


def rows(stdout):
    """K -> (ns per read, reads in flight or None) from the printed table."""
    table = {}
    for m in re.finditer(rb"^\s*(\d+)\s+\S+\s+([\d.]+)\s+(\S+)(  disturbed)?$",
                         stdout, re.M):
        flight = None if m[3] == b"n/a" else float(m[3])
        table[int(m[1])] = (float(m[2]), flight)
    return table


def full(nl="\n"):
    return capture([0.5 + k / 100 for k in range(64)], nl=nl)


def cut_after(data, n):
    """The capture cut right after the n-th value's comma."""
    at = [m.end() for m in re.finditer(rb",", data)][n - 1]
    return data[:at]


DISTURBED = FIXTURES / "linux-disturbed-mlp8.txt"


def fixture_seconds(name):
    text = (FIXTURES / name).read_bytes().decode()
    return [float(v) for v in re.findall(r"\d+\.\d+", text[text.index("{"):])]


def scaled(times, ks, factor):
    return [t * factor if k in ks else t for k, t in enumerate(times, 1)]


# Synthetic curves, for shapes no real run here shows in isolation: flat up to
# 20 reads in flight, then level.
LEVEL = curve([min(k, 20) for k in range(1, 65)], t1=0.17)


CSV_HEADER = ("run,file,buffer_mb,steps,k,seconds,ns_per_read,reads_in_flight,disturbed,"
              "latency_ns,latency_k,one_chain_ns,lone_chain_slower,peak_reads_in_flight,"
              "peak_k,knee_k,reads_per_s,bytes_per_s,line_bytes,disturbed_ranges")


def map_document(cells, caches=(), **top):
    """A document of the mlp-map schema around the given cells."""
    whole = {"schema": "mlp-map", "schema_version": 1, "complete": True,
             "stopped_by": "confirmed",
             "context": {"cpu_model": "test", "caches": list(caches)},
             "settings": {}, "buffers": [], "cells": cells}
    whole.update(top)
    return whole


def map_cell(size, k, best_s, kernel="chase", pages="4k", steps=1000, confirmed=True):
    return {"kernel": kernel, "pages": pages, "size_bytes": size, "k": k, "steps": steps,
            "best_s": best_s, "median_s": best_s, "samples_s": [best_s], "slow_samples": 0,
            "checksum": 1, "confirmed": confirmed, "ns_per_read": None,
            "reads_in_flight": None}


def staircase(latency_by_size, parallel=8, ks=(1, 2, 4, 8, 16)):
    """Cells whose latency of one chain is given per size, reads in flight up to parallel."""
    return [map_cell(size, k, k * 1000 * latency * 1e-9 / min(k, parallel))
            for size, latency in latency_by_size.items() for k in ks]


GOOD_MAP = map_document(staircase({2 ** 14: 1.0, 2 ** 16: 1.0, 2 ** 18: 4.0, 2 ** 20: 4.0}))


MAP_CSV_COLUMNS = ["kernel", "pages", "size_bytes", "large_page_fraction", "k", "steps",
                   "best_s", "median_s", "samples", "slow_samples", "checksum", "confirmed",
                   "ns_per_read", "reads_in_flight"]


MAP_CSV_COLUMNS_V2 = MAP_CSV_COLUMNS + ["reference_ns_per_read", "slower_than_history",
                                        "reference_runs", "core_limited", "counts", "flags"]


# Version 3's columns: the cell's, then its curve's figures (left empty here: mlp-report
# works them out anew).
MAP_CSV_COLUMNS_V3 = [
    "kernel", "pages", "size_bytes", "large_page_fraction", "k", "walk", "steps", "time_s",
    "fastest_s", "median_s", "samples", "slow_samples", "lower_quartile_s", "upper_quartile_s",
    "fast_state_s", "slow_state_s", "slow_state_share", "checksum", "confirmed", "ns_per_read", "loaded_latency_ns",
    "reads_in_flight", "reference_ns_per_read", "slower_than_history", "reference_runs",
    "core_limited", "counts", "flags", "cpu", "load_delay", "load_bytes_per_s", "latency_ns",
    "latency_k", "peak_reads_in_flight", "peak_k", "knee_k", "bytes_per_s"]


# Version 4's: and at the end the level, cycles, line reads and verdict of the cell's curve,
# as its document's curves give them.
STATED_COLUMNS = ["level", "latency_cycles", "independent_bytes_per_s", "streaming_bytes_per_s",
                  "verdict"]
MAP_CSV_COLUMNS_V4 = MAP_CSV_COLUMNS_V3 + STATED_COLUMNS
# Version 6's: after version 5's node, the curve's lines a second and write ceilings, and the
# vector form of the document.
V6_CURVE_COLUMNS = ["independent_lines_per_s", "streaming_lines_per_s", "writes_bytes_per_s",
                    "nontemporal_writes_bytes_per_s", "line_writes_bytes_per_s"]
MAP_CSV_COLUMNS_V6 = MAP_CSV_COLUMNS_V4 + ["node"] + V6_CURVE_COLUMNS + ["vector_form"]
# Version 8's: and last whether the cell's curve still rises; since it reads each chase buffer
# by both streaming reads, then the prefetched streaming read's rate and the streaming ceiling.
MAP_CSV_COLUMNS_V8 = MAP_CSV_COLUMNS_V6 + ["still_rising"]
V8_STREAMING_COLUMNS = ["prefetched_streaming_bytes_per_s", "streaming_ceiling_bytes_per_s"]
MAP_CSV_COLUMNS_V8_PREFETCHED = MAP_CSV_COLUMNS_V8 + V8_STREAMING_COLUMNS


def curve_of(document, cell):
    """The entry of the document's curves that the cell is of, or {}."""
    key = ("kernel", "pages", "size_bytes", "cpu", "load_delay")
    return next((curve for curve in document.get("curves", [])
                 if all(curve.get(k) == cell.get(k) for k in key)), {})


def map_csv(document, drop=None, columns=MAP_CSV_COLUMNS):
    """The document's cells as mlp-map writes them in CSV, without the column drop."""
    columns = [c for c in columns if c != drop]
    lines = [",".join(columns)]
    for cell in document["cells"]:
        states = cell.get("states") or {}
        curve = curve_of(document, cell)
        row = {**{c: curve.get(c) for c in STATED_COLUMNS + V6_CURVE_COLUMNS + ["still_rising"]
                  + V8_STREAMING_COLUMNS},
               **cell,
               "vector_form": (document["context"].get("vector_form") or {}).get("name"),
               "samples": len(cell["samples_s"]), "large_page_fraction": "",
               "fast_state_s": states.get("fast_s"), "slow_state_s": states.get("slow_s"),
               "slow_state_share": states.get("slow_share")}
        lines.append(",".join(csv_field(row.get(c)) for c in columns))
    return ("\n".join(lines) + "\n").encode()


def csv_field(value):
    if isinstance(value, bool):
        return str(int(value))
    if isinstance(value, list):
        return ";".join(value)
    return "" if value is None else str(value)


def changed(document, *path_and_value, drop=None):
    """A deep copy of the document with one field set (or dropped, for value ...)."""
    whole = json.loads(json.dumps(document))
    *path, last, value = path_and_value
    inner = whole
    for key in path:
        inner = inner[key]
    if value is ...:
        del inner[last]
    else:
        inner[last] = value
    return json.dumps(whole, indent=2).encode()


GOOD_MAP_JSON = json.dumps(GOOD_MAP, indent=2).encode()


def v3_cell(size, k, ns_per_read, walk="warm", steps=1000, confirmed=True, states=None,
            slower_than_history=False, kernel="chase", pages="4k", quartiles=None):
    """A version 3 cell whose figure is the time per read given in ns, its three samples
    in three rounds at that time; states: (fast, slow) ns per read of two states (the
    figure is the fast one's), a third of the samples slow; quartiles: (lower, upper) ns
    per read of its samples' middle half (else both at the figure), unsteady as mlp-map
    says it, by the quartiles alone."""
    per_ns = 1e-9 * k * steps   # seconds of a run per ns per read
    time_s = ns_per_read * per_ns
    lower, upper = (q * per_ns for q in quartiles) if quartiles else (time_s, time_s)
    return rejudged({
        "kernel": kernel, "pages": pages, "size_bytes": size, "k": k, "walk": walk,
        "steps": steps, "time_s": time_s, "fastest_s": time_s, "median_s": time_s,
        "samples_s": [time_s] * 3, "sample_rounds": [0, 1, 2],
        "sample_times_s": [0.0, 1.0, 2.0], "slow_samples": 0,
        "lower_quartile_s": lower, "upper_quartile_s": upper,
        "unsteady": upper >= 1.5 * lower,
        "states": states and {"fast_s": states[0] * per_ns, "slow_s": states[1] * per_ns,
                              "slow_share": 1 / 3},
        "checksum": 1, "confirmed": confirmed, "ns_per_read": ns_per_read,
        "loaded_latency_ns": k * ns_per_read, "reads_in_flight": None,
        "reference_ns_per_read": None, "slower_than_history": slower_than_history,
        "reference_runs": None, "core_limited": False, "cpu": 0, "load_delay": None,
        "load_bytes_per_s": None, "sample_load_bytes_per_s": []})


def rejudged(cell):
    """The cell (of version 3 on) with its counts and flags saying what its time and confirmed
    do, as mlp-map writes them: unmeasured without a time, else unconfirmed unless its rounds
    confirmed it."""
    flags = ["unmeasured"] if cell["time_s"] is None else [] if cell["confirmed"] else \
        ["unconfirmed"]
    cell.update(counts=not flags, flags=flags)
    return cell


def v3_document(cells, caches=()):
    return map_document(cells, caches, schema_version=3)


def v3_curve(size, loaded_ns, **fields):
    """Warm cells of one buffer from their loaded latency per K (ns each chain waits)."""
    return [v3_cell(size, k, loaded / k, **fields) for k, loaded in loaded_ns.items()]


# Main memory on a virtual machine: one chain alone waits 290 ns per read, each of 2 to 16
# chains 229 to 259 ns; the loaded latency rises again at 32. By the latency of K = 1,
# K = 2 to 32 would have more reads in flight than chains.
MAIN_MEMORY = {1: 290, 2: 259, 4: 241, 8: 229, 16: 250, 32: 460}


# A version 2 map written by hand, every cell with its own steps, one buffer per case of
# the rule: at 16 KiB every cell counts (the first cache level, so all core-limited); at
# 256 KiB K = 4 waits less per chain than K = 1 (by version 2's rule, the latency of K = 1,
# it had more reads in flight than chains); at 4 MiB K = 1 is unconfirmed (version 2 had no
# latency there); at 64 MiB three of the four cells are unconfirmed, so no peak. Its cells'
# counts and flags and its curves are version 2's, which mlp-report no longer follows.
# Five rounds, the third 1.5 times slower for every cell.
MAP_V2 = FIXTURES / "map-v2.json"


V2_MAP = json.loads(MAP_V2.read_text())


# Real documents made here by mlp-map on a shared virtual machine (2 vCPUs, other builds
# beside every run, load average 4 to 7), then trimmed to the chain counts 1, 2, 4, 8, 16,
# 32 and 64 with one sample per cell kept: default-map (mlp-map --json --csv with its
# defaults: 16 KiB to 1 GiB, 4 KiB and 2 MiB pages interleaved), pages-4k and pages-2m
# (--pages 4k and --pages 2m at --size 16K-256M, run one after the other), and
# mlp8-map-4k (--kernel bytes --size 8M --steps 8388608 --pages 4k, untrimmed).
DEFAULT_MAP = FIXTURES / "default-map.json"


PAGES = [FIXTURES / "pages-4k.json", FIXTURES / "pages-2m.json"]


def read_maps(*files):
    runs, documents, errors = read_inputs(list(files), None, 64)
    assert errors == [] and runs == []
    return documents


def confirmed(tmp_path, *files):
    """Copies of real documents, named alike, with every cell confirmed. On the shared
    machine here few K = 1 cells were, and a size whose K = 1 does not count has no
    latency; the levels are a matter of the curves' shapes, which stay as measured."""
    copies = []
    for file in files:
        whole = json.loads(file.read_text())
        for cell in whole["cells"]:
            cell["confirmed"] = True
        copies.append(tmp_path / file.name)
        copies[-1].write_text(json.dumps(whole))
    return copies


def v2_changed(size, k, **fields):
    """map-v2 with fields of one cell changed (or a setting, for size None)."""
    whole = json.loads(json.dumps(V2_MAP))
    if size is None:
        whole["settings"].update(fields)
    else:
        (cell,) = [c for c in whole["cells"] if (c["size_bytes"], c["k"]) == (size, k)]
        cell.update(fields)
    return json.dumps(whole).encode()


# A version 4 map written by hand: chase kernel, 4 KiB pages, on a 4 GHz core with a 48 KiB
# L1 and a 1 MiB L2. At 16 and 32 KiB (mlp-map's L1) each chain waits 1 ns and at most 4
# reads are in flight (256 GB/s), below the independent reads' 320 GB/s and the streaming
# read's 640 GB/s: the core limits them. At 128 KiB (its L2) 4 ns, and 5 reads in flight
# at K = 8 (80 GB/s) against 128 and 256 GB/s: too few reads in flight. Its curves and levels
# give these figures as mlp-map figures them, the levels' evidence in other words than the
# curves'. Each cell has three samples at its figure, one a round.
MAP_V4 = FIXTURES / "map-v4.json"
V4_MAP = json.loads(MAP_V4.read_text())

# map-v4 as version 5 gives it: the core clock a list, one entry a measuring CPU.
V5_MAP = json.loads(changed(V4_MAP, "schema_version", 5))
V5_MAP["core_clock"] = [dict(V4_MAP["core_clock"], cpu=0)]


def v5_clock(cpu, hz, readings, why_not_trusted=None):
    """An entry of a version 5 core clock: its middle half within 1 % of hz where trusted,
    from 0.9 to 1.1 times hz where not."""
    spread = 0.01 if why_not_trusted is None else 0.1
    return {"cpu": cpu, "hz": hz, "lower_quartile_hz": hz * (1 - spread),
            "upper_quartile_hz": hz * (1 + spread), "readings": readings,
            "trusted": why_not_trusted is None, "why_not_trusted": why_not_trusted}


# A real document of mlp-map --quick --samples 3 (version 8) on a 15-CPU virtual machine,
# trimmed to the curve of 256 MiB on 2 MiB pages (its calibrations dropped, three samples a
# cell kept), and its CSV trimmed alike: its peak at K = 128, the largest, 1.2 % above K =
# 96's, so not still rising.
QUICK_V8 = FIXTURES / "quick-v8.json"
QUICK_V8_CSV = FIXTURES / "quick-v8.csv"
# mlp-map --quick on the same machine since it reads each chase buffer by both streaming
# reads, trimmed alike to its curve of 16 MiB on 2 MiB pages (L3): its prefetched streaming
# read at 122 GB/s, the hardware's prefetchers alone at 110, its verdict bandwidth at 0.88 of
# the faster.
QUICK_V8_PREFETCHED = FIXTURES / "quick-v8-prefetched.json"


# Real documents made here by mlp-map on this 2-CPU virtual machine, chase kernel, 4 KiB
# pages, 8 MiB and 256 MiB: map-loaded measured on CPU 1 under a read load on CPU 0 at the
# levels none, 0, 100 and 1000 (a curve per buffer and level); map-together measured on
# CPUs 0 and 1 at once (a curve per buffer and CPU, and the machine's total).
MAP_LOADED = FIXTURES / "map-loaded.json"
MAP_TOGETHER = FIXTURES / "map-together.json"
LOADED = json.loads(MAP_LOADED.read_text())
TOGETHER = json.loads(MAP_TOGETHER.read_text())


def cells_changed(document, match, **fields):
    """A copy of the document with fields set in every cell that has the fields of match (from
    version 3 on, its counts and flags following them)."""
    whole = json.loads(json.dumps(document))
    for cell in whole["cells"]:
        if all(cell[key] == value for key, value in match.items()):
            cell.update(fields)
            if whole["schema_version"] >= 3:
                rejudged(cell)
    return json.dumps(whole).encode()


# What mlp-map leaves in a cell that a stopped run (Ctrl-C, a short --time-budget) never
# sampled.
UNSAMPLED = {"best_s": None, "fastest_s": None, "median_s": None, "samples_s": [],
             "sample_rounds": [], "sample_times_s": [], "sample_load_bytes_per_s": [],
             "load_bytes_per_s": None, "confirmed": False, "checksum": None,
             "ns_per_read": None, "reads_in_flight": None}


def stopped(document, unsampled, version=2):
    """A copy of a real document as mlp-map leaves it when interrupted: incomplete, the
    cells for which unsampled(cell) holds without a sample; for version 3, in its form
    (time_s for best_s, every cell of the warm walk, its counts and flags of that version's
    words), without the curves and machine curves of the whole run (the report figures them
    from the cells it has)."""
    whole = json.loads(json.dumps(document))
    whole.update(complete=False, stopped_by="interrupt")
    if version == 3:
        for member in ("curves", "machine_curves"):
            whole.pop(member, None)
    for cell in whole["cells"]:
        if unsampled(cell):
            cell.update(UNSAMPLED)
        if version == 3:
            cell["time_s"] = cell.pop("best_s")
            cell["walk"] = "warm"
            rejudged(cell)
    whole["schema_version"] = version
    return whole


# A version 6 map written here: the chase kernel on 4 KiB and 2 MiB pages of a 4 GHz core with
# a 48 KiB L1, a 1 MiB L2 and a 32 MiB L3, read and written at K = 1 by every ceiling. Per
# page size, mlp-map's levels (None: sizes between two): their sizes, the ns each chain waits,
# the most reads in flight, the GB/s of each ceiling and the verdict. The chains' peak is
# 64 bytes x reads in flight / latency: 256 GB/s in L1, below the independent reads (core);
# 160 GB/s in L2, above them (reads in flight); 85 GB/s in L3, 0.85 of streaming (bandwidth);
# from memory 4.3 GB/s on 4 KiB pages (page walk) and 7.1 GB/s on 2 MiB pages, above the
# independent reads (reads in flight).
def v6_ceilings(independent, streaming, writes, non_temporal, line_writes):
    return {"independent": independent, "streaming": streaming, "writes": writes,
            "non-temporal writes": non_temporal, "line writes": line_writes}


V6_LEVELS = {pages: [
    ("L1", [16 * KiB, 32 * KiB], 1.0, 4, v6_ceilings(320, 800, 400, 30, 150), "core"),
    ("L2", [64 * KiB << n for n in range(4)], 4.0, 10, v6_ceilings(140, 300, 150, 30, 60),
     "reads in flight"),
    (None, [MiB], 8.0, 14, v6_ceilings(90, 170, 95, 29, 40), None),
    ("L3", [2 * MiB << n for n in range(4)], 15.0, 20, v6_ceilings(60, 100, 60, 28, 30),
     "bandwidth"),
    (None, [32 * MiB], 50.0, 12, v6_ceilings(15, 45, 27, 26, 13), None),
    ("memory", [64 * MiB << n for n in range(5)], memory_ns, memory_flight,
     v6_ceilings(memory_independent, 20, 12, 25, 6), verdict)]
    for pages, memory_ns, memory_flight, memory_independent, verdict in (
        ("4k", 120.0, 8, 4, "page walk"), ("2m", 90.0, 10, 6, "reads in flight"))}


def v6_map(writes=("writes", "non-temporal writes", "line writes"), form="avx512",
           widest="avx512", form_bytes=64):
    """V6_LEVELS as mlp-map writes them: per size warm cells at K = 1 to 32, a cell of each
    line read and of each of the write ceilings given, and its curve; the levels; the
    vector form of the streaming reads and writes."""
    cells, curves, levels = [], [], []
    for pages, rows in V6_LEVELS.items():
        for level, sizes, latency_ns, flight, ceilings, verdict in rows:
            gbps = {walk: ceilings[walk] for walk in ("independent", "streaming", *writes)}
            peak = 64 * flight / latency_ns * 1e9
            written = {field: gbps[walk] * 1e9 if walk in gbps else None
                       for walk, field in zip(("writes", "non-temporal writes", "line writes"),
                                              V6_CURVE_COLUMNS[2:])}
            for size in sizes:
                cells += [v3_cell(size, k, latency_ns / min(k, flight), pages=pages)
                          for k in (1, 2, 4, 8, 16, 32)]
                cells += [v3_cell(size, 1, 64 / rate, walk=walk, pages=pages,
                                  steps=size // 64) for walk, rate in gbps.items()]
                curves.append({
                    "kernel": "chase", "pages": pages, "size_bytes": size, "cpu": 0,
                    "load_delay": None, "level": level, "latency_ns": latency_ns,
                    "latency_cycles": 4 * latency_ns, "one_chain_cycles": 4 * latency_ns,
                    "bytes_per_s": peak, "independent_ns_per_read": 64 / gbps["independent"],
                    "independent_bytes_per_s": gbps["independent"] * 1e9,
                    "streaming_bytes_per_s": gbps["streaming"] * 1e9,
                    "independent_lines_per_s": gbps["independent"] * 1e9 / 64,
                    "streaming_lines_per_s": gbps["streaming"] * 1e9 / 64, **written,
                    "verdict": verdict, "verdict_evidence": verdict and f"{verdict} here"})
            if level:
                levels.append({
                    "name": level, "kernel": "chase", "pages": pages, "cpu": 0,
                    "load_delay": None, "sizes": sizes, "latency_ns": latency_ns,
                    "latency_cycles": 4 * latency_ns, "peak_bytes_per_s": peak,
                    "independent_bytes_per_s": gbps["independent"] * 1e9,
                    "streaming_bytes_per_s": gbps["streaming"] * 1e9, **written,
                    "verdict": verdict, "sizes_agreeing": len(sizes),
                    "sizes_judged": len(sizes), "runner_up": None, "runner_up_sizes": 0,
                    "verdict_evidence": f"{verdict} at every size"})
    caches = [{"level": 1, "type": "data", "size_bytes": 48 * KiB},
              {"level": 2, "type": "unified", "size_bytes": MiB},
              {"level": 3, "type": "unified", "size_bytes": 32 * MiB}]
    whole = map_document(cells, caches, schema_version=6, curves=curves, levels=levels,
                         core_clock=[v5_clock(0, 4e9, 12)])
    whole["context"]["vector_form"] = {"name": form, "bytes": form_bytes, "widest": widest,
                                       "forced": form != widest}
    whole["settings"] = {"ceiling_share": 0.8, "page_walk_gain": 1.2, "writes": list(writes)}
    return whole


V6_MAP = v6_map()


# Where V6_LEVELS' chains pass the independent reads by more than 5 % and no other ceiling
# holds them: L2's 160 GB/s against 140, and from memory on 2 MiB pages 7.1 against 6.
CEILING_PASSED = {("4k", "L2"), ("2m", "L2"), ("2m", "memory")}


def v8_map():
    """v6_map as version 8 writes it: each curve says whether it still rises (L3's, 20 reads
    in flight at K = 32, its largest, against 16 at K = 16) and each level how many of its
    sizes do; the verdict of the chains in CEILING_PASSED is "ceiling passed"."""
    whole = v6_map()
    whole["schema_version"] = 8
    whole["settings"].update(quick=False, min_samples=3, ceiling_pass_tolerance=0.05,
                             still_rising_gain=0.03)
    for curve in whole["curves"]:
        curve["still_rising"] = curve["level"] == "L3"
    for level in whole["levels"]:
        level["sizes_still_rising"] = len(level["sizes"]) if level["name"] == "L3" else 0
    for entry in whole["curves"] + whole["levels"]:
        if (entry["pages"], entry.get("level", entry.get("name"))) in CEILING_PASSED:
            entry.update(verdict="ceiling passed", verdict_evidence=entry[
                "verdict_evidence"].replace("reads in flight", "ceiling passed"))
    return whole


V8_MAP = v8_map()


# The prefetched streaming read's GB/s at each level of V6_LEVELS, by its name (a size between
# two levels by the size), on either page size: as on the machine here, slower than the
# streaming read by the hardware's prefetchers alone in L1 and L2 (800 and 300 GB/s) and at
# 32 MiB (45), faster at 1 MiB (170), in L3 (100) and from memory (20).
PREFETCHED_GBPS = {"L1": 600, "L2": 280, MiB: 180, "L3": 120, 32 * MiB: 40, "memory": 25}


def prefetched_map():
    """V8_MAP as mlp-map writes it since it reads each chase buffer by both streaming reads:
    per size a cell of prefetched streaming at PREFETCHED_GBPS, and each curve and level with
    its rate and the streaming ceiling, the faster of the two."""
    whole = v8_map()
    for pages, rows in V6_LEVELS.items():
        for level, sizes, *_ in rows:
            gbps = PREFETCHED_GBPS[level or sizes[0]]
            whole["cells"] += [v3_cell(size, 1, 64 / gbps, walk="prefetched streaming",
                                       pages=pages, steps=size // 64) for size in sizes]
    for entry in whole["curves"] + whole["levels"]:
        level = entry.get("level", entry.get("name"))
        rate = PREFETCHED_GBPS[level or entry["size_bytes"]] * 1e9
        entry.update(prefetched_streaming_bytes_per_s=rate,
                     streaming_ceiling_bytes_per_s=max(rate, entry["streaming_bytes_per_s"]))
    return whole


PREFETCHED_MAP = prefetched_map()


def quick_map():
    """V8_MAP as `mlp-map --quick` writes it: of each level the size in its middle alone, a
    fixed 3 samples a cell."""
    whole = v8_map()
    kept = {level["sizes"][len(level["sizes"]) // 2] for level in whole["levels"]}
    whole["cells"] = [cell for cell in whole["cells"] if cell["size_bytes"] in kept]
    whole["curves"] = [curve for curve in whole["curves"] if curve["size_bytes"] in kept]
    for level in whole["levels"]:
        level.update(sizes=[size for size in level["sizes"] if size in kept], sizes_agreeing=1,
                     sizes_judged=1, sizes_still_rising=int(level["name"] == "L3"))
    whole["settings"].update(quick=True, samples_asked=True)
    return whole


# A TLB map (version 7) written by hand, on a 4 GHz core. Per page size, its levels: (level,
# reach in pages, the translation's ns up to it); beyond the last reach every read walks. The
# processor reports L1 of either page size as it is measured, and an L2 of 2048 entries for
# 4 KiB pages, two octaves from the 1024 pages measured; nothing for L2 of 2 MiB pages, whose
# walks in flight the memory does not allow.
TLB_LEVELS = {"4k": [(1, 64, 0.0), (2, 1024, 2.0)], "2m": [(1, 32, 0.0), (2, 512, 1.5)]}
TLB_WALK_NS = {"4k": 10.0, "2m": 6.0}
TLB_LARGEST = {"4k": 8192, "2m": 2048}
TLB_REPORTED = [{"level": 1, "page_size": "4k", "entries": 64, "ways": 0},
                {"level": 1, "page_size": "2m", "entries": 32, "ways": 0},
                {"level": 2, "page_size": "4k", "entries": 2048, "ways": 8}]
TLB_CHAINS = [1, 2, 4, 8, 16, 32]
TLB_NO_FLIGHT = "the last TLB's reach lies beyond the 2048 pages the memory allows: no walks " \
    "in flight"
PAGE_BYTES = {"4k": 4 * KiB, "2m": 2 * MiB}


def tlb_grid(page_size, clock_hz):
    """Four points an octave from 8 pages: one chain reads at 1 ns packed, and spread 1 ns
    more than that by the translation's cost of the first level reaching the point."""
    levels, points = TLB_LEVELS[page_size], []
    for n in range(64):
        pages = round(8 * 2 ** (n / 4))
        if pages > TLB_LARGEST[page_size]:
            return points
        cost = next((ns for _, reach, ns in levels if pages <= reach), TLB_WALK_NS[page_size])
        points.append({"pages": pages, "span_bytes": pages * PAGE_BYTES[page_size],
                       "spread_ns": 1.0 + cost, "control_ns": 1.0, "translation_ns": cost,
                       "translation_cycles": cycles(cost, clock_hz), "spread_confirmed": True,
                       "control_confirmed": True})


def cycles(ns, clock_hz):
    return clock_hz and ns * clock_hz / 1e9


def walks_in_flight(pages, latency_ns=30.0, most=6):
    """K chains over the pages, each waiting latency_ns, at most most walks in flight; the
    packed control at most 2."""
    curve = [{"k": k, "ns_per_read": latency_ns / min(k, most), "in_flight": min(k, most),
              "control_ns_per_read": 5.0 / min(k, 2), "control_in_flight": min(k, 2)}
             for k in TLB_CHAINS]
    peak_k = next(k for k in TLB_CHAINS if k >= most)
    return {"pages": pages, "latency_ns": latency_ns, "latency_k": 1, "peak": most,
            "peak_k": peak_k, "knee_k": peak_k, "curve": curve}


def tlb_level(page_size, grid, level, reach, ns, clock_hz, reported):
    """A level of TLB_LEVELS, beside the entries reported for it: a mismatch where they
    lie beyond the grid points on either side of the reach."""
    entries = next((e["entries"] for e in reported
                    if (e["level"], e["page_size"]) == (level, page_size)), None)
    at = grid.index(reach)
    return {"level": level, "reach_pages": reach, "reach_bytes": reach * PAGE_BYTES[page_size],
            "next_pages": grid[at + 1], "cost_ns": ns, "cost_cycles": cycles(ns, clock_hz),
            "reported_entries": entries,
            "mismatch": entries is not None and not grid[at - 1] <= entries <= grid[at + 1]}


def tlb_pages(page_size, clock_hz, reported):
    points = tlb_grid(page_size, clock_hz)
    grid = [p["pages"] for p in points]
    walk_pages = min(8 * TLB_LEVELS[page_size][-1][1], grid[-1])
    flight = page_size == "4k"
    return {
        "page_size": page_size, "page_bytes": PAGE_BYTES[page_size],
        "large_page_fraction": 0.0 if page_size == "4k" else 1.0, "control_page_size": "2m",
        "control_line_stride_bytes": 128, "largest_pages": grid[-1], "points": points,
        "levels": [tlb_level(page_size, grid, *level, clock_hz, reported)
                   for level in TLB_LEVELS[page_size]],
        "walk": {"pages": walk_pages, "cost_ns": TLB_WALK_NS[page_size],
                 "cost_cycles": cycles(TLB_WALK_NS[page_size], clock_hz)},
        "walks_in_flight": walks_in_flight(walk_pages) if flight else None,
        "notes": [] if flight else [TLB_NO_FLIGHT]}


def tlb_document(guest=True, clock_hz=4e9, reported=TLB_REPORTED,
                 source="cpuid leaves 0x80000005 and 0x80000006"):
    """The TLB map of TLB_LEVELS as `mlp-map --tlb --json` writes it: no cells."""
    whole = map_document([], schema_version=7, curves=[], machine_curves=[], levels=[],
                         core_clock=[])
    whole["tlb"] = {"guest": guest, "clock_hz": clock_hz,
                    "reported": {"source": source, "entries": list(reported)},
                    "chains": TLB_CHAINS,
                    "pages": [tlb_pages(size, clock_hz, reported) for size in ("4k", "2m")]}
    return whole


TLB_MAP = tlb_document()


# Made-up documents of mlp-map --machine (version 9). machine-v9: 6 CPUs in two handoff groups
# (0, 2, 4 and 1, 3, 5) that the system's one L3 over all six disagrees with, the streaming
# stopping at 4 CPUs, the chains reaching 80 % of it at 5, the 6 CPUs and the write mix stolen,
# 12 points a mix. machine-v9-two-cpus: one CPU loading the other, which saturates nothing (the
# saturation and the figures at it null), 4 points a mix. machine-v9-one-cpu: the idle point
# alone, no pair (an empty matrix) and no handoff groups.
MACHINE_V9 = FIXTURES / "machine-v9.json"
MACHINE_TWO = FIXTURES / "machine-v9-two-cpus.json"
MACHINE_ONE = FIXTURES / "machine-v9-one-cpu.json"
# A real run of mlp-map --machine on 15 CPUs of a busy guest: noisy, with runs that lost their
# CPU and a few points thousands of ns slow.
MACHINE_REAL = FIXTURES / "machine-v9-real-15cpu.json"
MACHINE = json.loads(MACHINE_V9.read_text())
