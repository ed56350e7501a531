"""A map's curves across load levels and CPUs: the loaded latency and the machine's total
(several_curves)."""

import json

import pytest

from mlp_report.several_curves import loaded_latencies
from builders import MAP_LOADED, MiB, TOGETHER, cells_changed, read_maps


def test_loaded_latency_goes_by_the_loads_rate():
    (loaded,) = read_maps(MAP_LOADED)
    buffers = loaded_latencies(loaded)
    assert [(b.kernel, b.pages, b.cpu, b.size_bytes) for b in buffers] == \
        [("chase", "4k", 1, 8 * MiB), ("chase", "4k", 1, 256 * MiB)]
    for across_loads in buffers:
        assert [buffer.load_delay for buffer in across_loads.points] == [None, 1000, 100, 0]
        rates = [buffer.load_bytes_per_s for buffer in across_loads.points]
        assert rates[0] == 0 and rates == sorted(rates)


@pytest.mark.parametrize("match,fields,flight,peak", [
    ({"cpu": 1, "k": 32}, {"confirmed": False},
     [2.0, 3.95729, 7.81039, 14.9565, 26.7646, None], (26.7646, 16)),
    # CPU 0's latency then K = 2's, 34.62 ns in place of K = 1's 34.31: its reads in
    # flight fall by their ratio.
    ({"cpu": 0, "k": 1}, {"confirmed": False},
     [None, 3.9751, 7.84564, 15.02362, 26.88443, 33.59147], (33.59147, 32)),
    ({"cpu": 1, "k": 4}, {"best_s": None, "samples_s": [], "sample_rounds": [],
                          "sample_times_s": []},
     [2.0, 3.95729, None, 14.9565, 26.7646, 33.4461], (33.4461, 32)),
], ids=["a cell that does not count", "a CPU's K = 1 does not count", "an unmeasured cell"])
def test_the_machines_sum_leaves_out_what_a_cpu_does_not_count(tmp_path, match, fields,
                                                                  flight, peak):
    f = tmp_path / "map.json"
    f.write_bytes(cells_changed(TOGETHER, {"size_bytes": 8 * MiB, **match}, **fields))
    (together,) = read_maps(f)
    machine = together.machine_curves[0]
    assert (machine.size_bytes, machine.cpus, machine.ks) == \
        (8 * MiB, [0, 1], [1, 2, 4, 8, 16, 32])
    assert machine.flight == [f and pytest.approx(f, rel=1e-5) for f in flight]
    assert (machine.peak, machine.peak_k) == (peak[0] and pytest.approx(peak[0], rel=1e-5),
                                              peak[1])


def test_the_machines_sum_has_no_peak_where_most_ks_have_none(tmp_path):
    document = TOGETHER
    for k in (2, 4, 8, 16):
        document = json.loads(cells_changed(document, {"size_bytes": 8 * MiB, "cpu": 1, "k": k},
                                            confirmed=False))
    f = tmp_path / "map.json"
    f.write_text(json.dumps(document))
    (together,) = read_maps(f)
    machine = together.machine_curves[0]
    assert machine.flight.count(None) == 4
    assert (machine.peak, machine.peak_k) == (None, None)
