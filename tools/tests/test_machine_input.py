"""Reading the machine map of a version 9 document (machine_input), and version 9's other
maps."""

import dataclasses
import json

import pytest

from builders import (MACHINE, MACHINE_ONE, MACHINE_REAL, MACHINE_TWO, MACHINE_V9, V8_MAP,
                      changed, read_maps, report)


def written(tmp_path, data, name="machine.json"):
    f = tmp_path / name
    f.write_bytes(data if isinstance(data, bytes) else json.dumps(data).encode())
    return f


def test_a_machine_map_reads_every_section():
    (mlp_map,) = read_maps(MACHINE_V9)
    machine = mlp_map.document.machine
    assert (mlp_map.document.cells, mlp_map.series, mlp_map.document.tlb) == ([], [], None)
    assert (machine.cpus, machine.measuring_cpu, machine.pages, machine.large_page_fraction,
            machine.knee_chains, machine.lost_runs) == ([0, 1, 2, 3, 4, 5], 0, "2m", 0.98, 16, 3)
    assert [p.chains for p in machine.one_core] == [1, 2, 4, 8, 16, 32]
    assert [s.cpus for s in machine.scaling] == [1, 2, 3, 4, 5, 6]
    assert [s.flags for s in machine.scaling] == [[]] * 5 + [["stolen"]]
    assert (machine.saturation_cpus, machine.verdict.limit, machine.verdict.cpus) == \
        (4, "bandwidth", 5)
    assert [m.mix for m in machine.loaded_latency] == ["read", "3:1", "2:1", "1:1", "write"]
    for mix in machine.loaded_latency:
        idle, *loaded = mix.points
        assert (idle.delay, idle.load_bytes_per_s) == (None, 0.0)
        assert len(loaded) >= 10 and loaded[-1].delay == 0
    assert [(m.reads, m.writes) for m in machine.loaded_latency] == \
        [(1, 0), (3, 1), (2, 1), (1, 1), (0, 1)]
    # In the order of the load, kept: at full speed the read mix's bandwidth falls back.
    *_, before, full = machine.loaded_latency[0].points
    assert (before.delay, full.delay) == (30, 0)
    assert full.machine_bytes_per_s < before.machine_bytes_per_s
    matrix = machine.core_to_core_ns
    assert [len(row) for row in matrix] == [6] * 6
    assert [matrix[i][i] for i in range(6)] == [None] * 6
    assert (machine.core_to_core_steal_fraction, machine.core_to_core_flags) == \
        (0.025, ["stolen"])
    handoffs, system = machine.cache_groups
    assert machine.finest_handoffs is handoffs
    assert (handoffs.groups, handoffs.below_ns, handoffs.chained_pairs) == \
        ([[0, 2, 4], [1, 3, 5]], 80.0, 1)
    assert (system.level, system.sizes_bytes, system.handoffs_agree) == \
        ("L3", [33554432], False)
    eviction = system.eviction
    assert (eviction.buffer_bytes, eviction.alone_ns) == (16777216, 13.7)
    assert dataclasses.astuple(eviction.group) == ([2, 4], 96.5, True)
    assert dataclasses.astuple(eviction.others) == ([1, 3, 5], 14.4, False)
    assert machine.flagged


def test_a_real_machine_map():
    """As the program writes it: every phase done, the points in the order of the load
    whatever their bandwidth, and runs that lost their CPU."""
    (mlp_map,) = read_maps(MACHINE_REAL)
    document, machine = mlp_map.document, mlp_map.document.machine
    assert (document.complete, document.stopped_by) == (True, "finished")
    assert (len(machine.cpus), machine.knee_chains, machine.lost_runs) == (15, 96, 206)
    for mix in machine.loaded_latency:
        delays = [p.delay for p in mix.points]
        assert delays[0] is None and delays[1:] == sorted(delays[1:], reverse=True)
        assert delays[-1] == 0
    bandwidths = [p.machine_bytes_per_s for p in machine.loaded_latency[0].points]
    assert bandwidths != sorted(bandwidths)
    handoffs, system = machine.cache_groups
    assert (handoffs.chained_pairs, handoffs.unsteady_pairs) == (1, 12)
    assert (system.eviction.group.cpus, system.eviction.group.evicted) == ([8, 9], True)
    assert system.eviction.others.evicted is False
    assert machine.flagged and not machine.core_to_core_flags


def test_what_fewer_cpus_leave_unmeasured():
    two, one = (m.document.machine for m in read_maps(MACHINE_TWO, MACHINE_ONE))
    for machine in (two, one):
        assert (machine.saturation_cpus, machine.verdict.cpus) == (None, None)
        for mix in machine.loaded_latency:
            assert (mix.saturation_bytes_per_s, mix.latency_at_half_ns,
                    mix.latency_at_90_percent_ns, mix.reads_in_flight) == (None,) * 4
            assert mix.idle_latency_ns is not None
        assert not machine.flagged
    assert [len(m.points) for m in one.loaded_latency] == [1] * 5
    assert (one.core_to_core_ns, one.finest_handoffs) == ([], None)
    (system,) = one.cache_groups
    assert (system.handoffs_agree, system.eviction, one.core_to_core_steal_fraction) == \
        (None, None, None)
    assert two.core_to_core_ns == [[None, 45.2], [47.9, None]]


# The figures of each section, which mlp-map may leave null where it measured nothing.
FIGURES = {"one_core": ["latency_ns", "bytes_per_s"],
           "scaling": ["streaming_bytes_per_s", "chains_bytes_per_s", "least_cpu_share",
                       "most_cpu_share", "steal_fraction"],
           "loaded_latency": ["saturation_bytes_per_s", "idle_latency_ns", "latency_at_half_ns",
                              "latency_at_90_percent_ns", "reads_in_flight", "steal_fraction"]}
POINT_FIGURES = ["load_bytes_per_s", "machine_bytes_per_s", "latency_ns", "one_chain_ns"]


def every_figure_null():
    whole = json.loads(json.dumps(MACHINE))
    machine = whole["machine"]
    for section, names in FIGURES.items():
        for entry in machine[section]:
            entry.update(dict.fromkeys(names))
    for mix in machine["loaded_latency"]:
        for point in mix["points"]:
            point.update(dict.fromkeys(POINT_FIGURES))
    # mlp-map writes the verdict's limit null where the chains' share is unknown.
    machine.update(knee_chains=None, saturation_cpus=None, large_page_fraction=None,
                   core_to_core_steal_fraction=None,
                   verdict={"limit": None, "cpus": None, "chains_share": None})
    machine["core_to_core_ns"] = [[None] * 6 for _ in range(6)]
    handoffs, system = machine["cache_groups"]
    handoffs["below_ns"] = None
    system.update(sizes_bytes=[0], handoffs_agree=None)
    system["eviction"]["alone_ns"] = None
    for load in ("group", "others"):
        system["eviction"][load].update(loaded_ns=None, evicted=None)
    return whole


def test_every_figure_may_be_null(tmp_path):
    f = written(tmp_path, every_figure_null())
    (mlp_map,) = read_maps(f)
    assert mlp_map.document.machine.verdict is None
    for args in ([], ["--csv", "-"], ["--json", "-"],
                 ["--plot", tmp_path / "m.png"]):
        p = report([f, *args])
        assert (p.returncode, p.stderr) == (0, b""), args
    out = report([f]).stdout.decode()
    assert "\n  read       n/a              n/a         n/a         n/a              n/a      12\n" \
        in out
    assert "\nverdict: none\n" in out


def refused(where, *path_and_value):
    return changed(MACHINE, "machine", *where, *path_and_value)


MIX_NAMES = '"read", "3:1", "2:1", "1:1", "write"'


@pytest.mark.parametrize("data,message", [
    (refused(["loaded_latency", 1], "mix", "6:1"),
     f"field 'machine.loaded_latency[1].mix' is '\"6:1\"', expected {MIX_NAMES}"),
    (refused(["scaling", 5, "flags"], 0, "late"),
     "field 'machine.scaling[5].flags[0]' is '\"late\"', expected \"stolen\""),
    (refused(["loaded_latency", 4, "flags"], 0, 1),
     "field 'machine.loaded_latency[4].flags[0]' is '1', expected text"),
    (refused(["scaling", 2], "streaming_bytes_per_s", "100"),
     "field 'machine.scaling[2].streaming_bytes_per_s' is '\"100\"', expected a number or null"),
    (refused(["scaling", 0], "cpus", None),
     "field 'machine.scaling[0].cpus' is 'null', expected a whole number"),
    (refused(["scaling", 3], "cpus", 2),
     "machine.scaling[3]: field 'cpus' is 2, expected more than the entry before's 3"),
    (refused([], "pages", "1g"), "field 'machine.pages' is '\"1g\"', expected \"4k\", \"2m\""),
    (refused(["verdict"], "limit", "core"),
     "field 'machine.verdict.limit' is '\"core\"', expected \"bandwidth\", \"reads in flight\""),
    (refused(["loaded_latency", 0, "points", 3], "one_chain_ns", ...),
     "field 'machine.loaded_latency[0].points[3].one_chain_ns' missing"),
    (refused(["loaded_latency", 0, "points", 3], "delay", 1.5),
     "field 'machine.loaded_latency[0].points[3].delay' is '1.5', expected a whole number or "
     "null"),
    (refused([], "core_to_core_ns", [[None]]),
     "field 'machine.core_to_core_ns' has 1 rows, expected one per CPU of field "
     "'machine.cpus' (6)"),
    (refused(["core_to_core_ns"], 2, [None, 1.0]),
     "field 'machine.core_to_core_ns[2]' is '[null, 1.0]', expected a list of 6 numbers or "
     "nulls"),
    (refused(["core_to_core_ns", 2], 4, "fast"),
     "field 'machine.core_to_core_ns[2][4]' is '\"fast\"', expected a number or null"),
    (refused(["cache_groups", 0], "from", "guess"),
     "field 'machine.cache_groups[0].from' is '\"guess\"', expected \"handoffs\", \"system\""),
    (refused(["cache_groups", 0, "groups", 1], 0, 9),
     "field 'machine.cache_groups[0].groups[1][0]' is '9', expected a CPU of field "
     "'machine.cpus'"),
    (refused(["cache_groups", 1, "eviction", "others"], "evicted", "no"),
     "field 'machine.cache_groups[1].eviction.others.evicted' is '\"no\"', expected true or "
     "false or null"),
    (refused(["cache_groups", 1, "eviction", "group", "cpus"], 0, 7),
     "field 'machine.cache_groups[1].eviction.group.cpus[0]' is 7, expected a CPU of field "
     "'machine.cpus'"),
    (refused(["cache_groups", 1, "eviction"], "group", None),
     "field 'machine.cache_groups[1].eviction.group' is 'null', expected an object"),
    (refused(["cache_groups", 1], "sizes_bytes", ...),
     "field 'machine.cache_groups[1].sizes_bytes' missing"),
    (refused(["cache_groups", 1], "sizes_bytes", [33554432, 0]),
     "field 'machine.cache_groups[1].sizes_bytes' has 2 sizes, expected one per group of "
     "field 'machine.cache_groups[1].groups' (1)"),
    (refused(["cache_groups", 0], "chained_pairs", ...),
     "field 'machine.cache_groups[0].chained_pairs' missing"),
    (refused(["core_to_core_flags"], 0, "slow"),
     "field 'machine.core_to_core_flags[0]' is '\"slow\"', expected \"stolen\""),
    (refused([], "lost_runs", None),
     "field 'machine.lost_runs' is 'null', expected a whole number"),
    (refused(["loaded_latency", 2, "points", 0], "delay", 3000),
     "field 'machine.loaded_latency[2].points[0].delay' is 3000, expected null: the idle "
     "point comes first"),
    (refused(["loaded_latency", 2, "points", 5], "delay", 500),
     "field 'machine.loaded_latency[2].points[5].delay' is 500, expected a whole number "
     "below the point before's 400"),
    (refused(["loaded_latency", 2, "points", 1], "delay", None),
     "field 'machine.loaded_latency[2].points[1].delay' is null, expected a whole number"),
    (refused(["cache_groups", 1], "level", 3),
     "field 'machine.cache_groups[1].level' is '3', expected text"),
    (changed(MACHINE, "machine", []), "field 'machine' is '[]', expected an object or null"),
], ids=["unknown mix", "unknown flag", "flag not text", "rate as text", "CPU count null",
        "CPU counts not rising", "unknown pages", "unknown limit", "point without its latency",
        "delay not whole", "too few rows", "row too short", "handoff as text",
        "unknown source of groups", "CPU not of the run", "eviction as text",
        "sharer not of the run", "eviction's load null", "sizes missing",
        "sizes not one per group", "chained pairs missing", "unknown handoffs' flag",
        "lost runs null", "idle point not first", "delay not falling", "second idle point",
        "level not text", "machine not an object"])
def test_refused_fields(tmp_path, data, message):
    f = written(tmp_path, data)
    p = report([f])
    assert (p.returncode, p.stdout) == (1, b"")
    assert p.stderr.decode() == f"mlp-report: {f}: {message}\n"


def test_a_version_8_map_reads_the_same_as_version_9(tmp_path):
    """Its figures, summary and exports alike; a version above 9 is refused."""
    for version in (8, 9):
        (tmp_path / str(version)).mkdir()
        written(tmp_path / str(version), changed(V8_MAP, "schema_version", version), "map.json")
    eight, nine = read_maps(tmp_path / "8" / "map.json", tmp_path / "9" / "map.json")
    assert nine.document.machine is None
    assert dataclasses.replace(nine.document, file=eight.document.file,
                               title=eight.document.title) == eight.document
    for args in ([], ["--json", "-"], ["--csv", "-"]):
        outputs = [report(["map.json", *args], cwd=tmp_path / version).stdout
                   for version in ("8", "9")]
        assert outputs[0] == outputs[1] and outputs[0]
    p = report([written(tmp_path, changed(MACHINE, "schema_version", 10))])
    assert p.returncode == 1 and b"reads versions 1, 2, 3, 4, 5, 6, 7, 8 and 9" in p.stderr
