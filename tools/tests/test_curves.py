"""A curve's figures, the latency and reads in flight of the rule that tables and maps
follow alike, and the rules for disturbed chain counts (curves)."""

import csv

import pytest

from mlp_report.curves import curve_figures, disturbed_chain_counts
from mlp_report.formatting import ranges_text
from builders import (DISTURBED, KNEE, LEVEL, STEPS, capture, curve,
                      fixture_seconds, report, rows, scaled)


@pytest.mark.parametrize("zero_at", [1, 5])
def test_a_time_of_0_has_no_reads_in_flight_and_leaves_the_others(tmp_path, zero_at):
    values = list(KNEE)
    values[zero_at - 1] = 0.0
    f = tmp_path / "run.txt"
    f.write_bytes(capture(values))
    png = tmp_path / "out.png"
    p = report([f, "--plot", png])
    assert p.returncode == 0, p.stderr
    out = p.stdout.decode()
    table = rows(p.stdout)
    assert table[zero_at] == (0.0, None)
    assert f"time not above 0 at K = {zero_at}: reads in flight n/a there" in out
    assert "peak reads in flight: 10.00 at K=40 " in out
    assert table[6][1] == pytest.approx(6.0, abs=0.005)
    assert ("one chain alone: n/a (t(1) is not above 0)" in out) == (zero_at == 1)
    assert png.exists()


def test_derived_figures_agree_with_a_hand_computation(tmp_path):
    t = fixture_seconds(DISTURBED.name)
    steps = STEPS[8]
    undisturbed = [k for k in range(1, 65) if not 46 <= k <= 52]
    # The latency: the least time each chain waits for its read, t(K) / steps; here 8
    # chains finish sooner than one.
    latency_k = min(undisturbed, key=lambda k: t[k - 1])
    assert latency_k == 8
    latency_ns = t[latency_k - 1] / steps * 1e9          # 19.963 ns
    flight = [k * t[latency_k - 1] / t[k - 1] for k in range(1, 65)]
    assert max(f / k for k, f in enumerate(flight, 1)) == 1.0
    peak_k = max(undisturbed, key=lambda k: flight[k - 1])  # 27: 20.62
    assert peak_k == 27
    peak = flight[peak_k - 1]
    assert flight[21] >= 0.9 * peak > flight[20]         # K=22 reaches 90 %, K=21 not
    reads_per_s = peak_k * steps / t[peak_k - 1]          # Little's law
    assert peak == pytest.approx(latency_ns * 1e-9 * reads_per_s)
    p = report([DISTURBED, "--line-bytes", 128, "--csv", tmp_path / "f.csv"])
    assert p.returncode == 0, p.stderr
    out = p.stdout.decode()
    assert f"latency: {latency_ns:.3f} ns at K=8 " in out
    assert f"one chain alone: {t[0] / steps * 1e9:.3f} ns per read (t(1) / steps)\n" in out
    assert f"peak reads in flight: {peak:.2f} at K=27 " in out
    assert "knee: K=22 " in out
    assert (f"throughput at the peak: {reads_per_s / 1e6:.1f} million reads/s, "
            f"{reads_per_s * 128 / 1e9:.2f} GB/s of whole 128-byte cache lines") in out
    row = next(csv.DictReader((tmp_path / "f.csv").open()))
    assert float(row["latency_ns"]) == pytest.approx(latency_ns, rel=1e-5)
    assert float(row["one_chain_ns"]) == pytest.approx(t[0] / steps * 1e9, rel=1e-5)
    assert float(row["peak_reads_in_flight"]) == pytest.approx(peak, rel=1e-5)
    assert (row["latency_k"], row["peak_k"], row["knee_k"], row["line_bytes"]) == \
        ("8", "27", "22", "128")
    assert row["lone_chain_slower"] == "0"      # 21.9 ns: within 10 % of 20.0
    assert int(row["reads_per_s"]) == round(reads_per_s)
    assert int(row["bytes_per_s"]) == round(reads_per_s) * 128


def test_a_lone_chain_slower_than_each_of_a_few_is_said():
    """Main memory with long page walks: 3 to 16 chains finish in 0.75 x t(1), so each
    waits a quarter less for its read than one chain alone; from 16 the time grows with K."""
    times = [1.0, 1.0] + [0.75] * 14 + [0.75 * k / 16 for k in range(17, 65)]
    r = curve_figures(list(range(1, 65)), times, 1000, 64)
    assert (r.latency, r.latency_k, r.one_chain, r.lone_chain_slower) == \
        (pytest.approx(0.75 / 1000), 3, 1 / 1000, True)
    assert r.flight[:3] == pytest.approx([0.75, 1.5, 3.0])
    assert (r.peak, r.peak_k, r.knee_k) == (pytest.approx(16.0), 16, 15)


def with_changes(flights, changes):
    return [changes.get(k, f) for k, f in enumerate(flights, 1)]


# Reads in flight of the KNEE curve (8.5 at K=9, 9.6 from K=10, peak 10 at K=40), changed.
KNEE_FLIGHTS = [k * KNEE[0] / t for k, t in enumerate(KNEE, 1)]


KNEES = [
    ("plain", {}, 10),
    ("reached, then below 90 % again", {11: 8.0}, 10),
    ("sag after the peak", {k: 9.0 for k in range(41, 65)}, 10),
    ("disturbed block between knee and peak", {k: 6.0 for k in range(20, 26)}, 10),
    ("the first K to reach it disturbed", {10: 6.0}, 11),
]


@pytest.mark.parametrize("changes,knee", [c[1:] for c in KNEES], ids=[c[0] for c in KNEES])
def test_knee(changes, knee):
    times = curve(with_changes(KNEE_FLIGHTS, changes))
    r = curve_figures(list(range(1, 65)), times, 1000, 64)
    assert (r.peak_k, r.knee_k) == (40, knee)


def flagged(seconds):
    return ranges_text(disturbed_chain_counts(seconds))


# Captured runs and the chain counts the rule flags in them. Real runs on a shared
# virtual machine: linux-disturbed (a build ran beside K = 46 to 52), wine-disturbed
# (other work slowed the last chain counts), linux-loaded (builds kept both processors
# busy from K = 15 on, and t(1) ran seven times too long), linux-busy (builds and tests
# beside the whole run, short slow stretches), linux-quiet (the installed package's mlp8
# on an otherwise idle machine; t(2) is 0.84 x t(1)). Made-up quiet curves in the
# programs' bytes: machine-a, machine-b, mlp256.
RUNS = [
    ("linux-disturbed-mlp8.txt", "46-52"),
    ("wine-disturbed-mlp8.exe.txt", "60-62"),
    ("linux-loaded-mlp8.txt", "1 15-21 23-27 29-30 33-45 48-49 51 54-61 63-64"),
    ("linux-busy-mlp8.txt", "1 5-6 10 29-31 34 38-40 53-54 60"),
    ("linux-quiet-mlp8.txt", ""),
    ("machine-a-mlp8.txt", ""),
    ("machine-b-mlp8.exe.txt", ""),
    ("mlp256.txt", ""),
]


@pytest.mark.parametrize("name,expect", RUNS, ids=[r[0] for r in RUNS])
def test_disturbed_chain_counts_of_captured_runs(name, expect):
    assert flagged(fixture_seconds(name)) == expect


# Main memory on a virtual machine with long page walks: a few chains finish sooner than
# one. Reads in flight at K = 1, 2, 4, 8, 16, 32, 64 as the benchmark suite measured them
# with the 256 MiB buffer, straight lines between.
MEASURED_256 = {1: 1.0, 2: 2.2, 4: 4.8, 8: 11.2, 16: 21.7, 32: 27.2, 64: 24.6}


FALLING = curve([
    next(MEASURED_256[a] + (MEASURED_256[b] - MEASURED_256[a]) * (k - a) / (b - a)
         for a, b in zip(list(MEASURED_256), list(MEASURED_256)[1:]) if a <= k <= b)
    for k in range(1, 65)], t1=0.83)


SHAPES = [
    ("quiet", LEVEL, ""),
    ("quiet, a few chains sooner than one", FALLING, ""),
    ("disturbed t(1) before a falling start", scaled(FALLING, [1], 1.5), "1"),
    ("block on a falling start", scaled(FALLING, range(3, 6), 1.4), "3-5"),
    ("block where the time is flat", scaled(LEVEL, range(5, 9), 1.5), "5-8"),
    ("weak block on the level part", scaled(LEVEL, range(30, 38), 1.3), "30-37"),
    ("block to the end of the table", scaled(LEVEL, range(60, 65), 1.5), "60-64"),
    ("lasting drop, told from the above only by a second run",
     scaled(LEVEL, range(33, 65), 1.25), "33-64"),
    ("one chain count", scaled(LEVEL, [25], 1.25), "25"),
    ("within the benchmark's noise", scaled(LEVEL, [25], 1.15), ""),
    ("time too short", scaled(LEVEL, [40], 0.9), ""),
    ("reads in flight sag slowly", curve(
        [min(k, 20) if k <= 20 else 20 - 6 * (k - 20) / 44 for k in range(1, 65)]), ""),
    ("time not above 0", scaled(LEVEL, [30], 0.0), ""),
]


@pytest.mark.parametrize("times,expect", [s[1:] for s in SHAPES], ids=[s[0] for s in SHAPES])
def test_disturbed_chain_counts_by_shape(times, expect):
    assert flagged(times) == expect
