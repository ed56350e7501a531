"""A curve's figures (time per read, latency, reads in flight, peak, knee, throughput),
the rules for the chain counts that other work disturbed, the rule for which map cells
count, and a map curve's background load."""

import math
import statistics

from mlp_report.constants import (KNEE_SHARE, LINE_BYTES, LINE_WALKS, LONE_CHAIN_TOLERANCE,
                                  NEIGHBOURS, SLACK, WRITE_WALKS)
from mlp_report.map_model import SizeFigures
from mlp_report.model import Curve, Thresholds


def times_out_of_line(ks, times):
    """The chain counts whose time stands above what the curve's shape allows.

    A chain count is flagged when its time is more than SLACK times both the shortest
    later time and the shortest of the NEIGHBOURS unflagged times before it; the first
    chain count, with none before it, is held against the next one. Other work only
    lengthens a best-of-N time, so only times that are too long are looked for. A curve
    may fall by itself: from main memory a few chains can finish sooner than one (t(8)
    about 0.7 x t(1) on a virtual machine with long page walks), but it falls smoothly,
    never from a time well above those before."""
    flagged = set()
    unflagged_times = []
    for i, k in enumerate(ks):
        later_times = times[i + 1:]
        if unflagged_times:
            before = min(unflagged_times[-NEIGHBOURS:])
        else:
            before = later_times[0] if later_times else math.inf
        if (later_times and times[i] > SLACK * min(later_times)
                and times[i] > SLACK * before):
            flagged.add(k)
        else:
            unflagged_times.append(times[i])
    return flagged


def reads_in_flight_drops(ks, times, flagged):
    """The chain counts where the reads in flight drop below those before them.

    Reads in flight level off or sag slowly; they do not drop at one chain count. A chain
    count is flagged when its K / t(K) falls more than SLACK times below the median of
    the NEIGHBOURS chain counts before it that are not in flagged nor flagged here; such a
    drop starts a block that lasts while K / t(K) stays that low. K / t(K) is reads in
    flight over t(1), so a disturbed t(1) changes nothing here."""
    drops = set()
    k_over_time = {k: k / t for k, t in zip(ks, times)}
    level_before = None     # median K / t(K) of the unflagged chain counts so far
    for i, k in enumerate(ks):
        if level_before is not None and SLACK * k_over_time[k] < level_before:
            drops.add(k)
            continue
        unflagged = [j for j in ks[:i + 1] if j not in flagged and j not in drops]
        unflagged = unflagged[-NEIGHBOURS:]
        level_before = (statistics.median(k_over_time[j] for j in unflagged)
                        if unflagged else None)
    return drops


def disturbed_chain_counts(seconds, ks=None):
    """The chain counts (1, 2, ... unless ks names them) whose times are out of line
    with the curve's shape, by either rule above. A time not above 0 measured nothing
    and is passed over."""
    ks = range(1, len(seconds) + 1) if ks is None else ks
    measured = [(k, t) for k, t in zip(ks, seconds) if t > 0]
    ks, times = [k for k, _ in measured], [t for _, t in measured]
    flagged = times_out_of_line(ks, times)
    return flagged | reads_in_flight_drops(ks, times, flagged)


def latency_figures(ks, seconds, steps, counting, lone_chain_tolerance=LONE_CHAIN_TOLERANCE):
    """(latency, its K, one chain's time per read, whether one chain alone is slower) of
    a curve, by the rule mlp-map follows too. A K's loaded latency is K x its time per read,
    t(K) / steps: the time each of its chains waits for its read. The latency is the least
    loaded latency over the chain counts that count (the first K on a tie), so that no K
    has more reads in flight than chains; one chain alone may be slower (from main memory a
    lone chain can wait longer than each of a few), which is said when past
    lone_chain_tolerance (LONE_CHAIN_TOLERANCE unless a document's settings give one)."""
    loaded = {k: t / s for k, t, s in zip(ks, seconds, steps) if k in counting}
    if not loaded:
        return None, None, None, False
    latency_k = min(loaded, key=loaded.get)
    one = loaded.get(1)
    return (loaded[latency_k], latency_k, one,
            one is not None and one > loaded[latency_k] * (1 + lone_chain_tolerance))


def peak_figures(ks, per_read, flight, counting, knee_share=KNEE_SHARE):
    """(peak, peak K, knee K, reads per second) over the chain counts in counting: the
    most reads in flight (the first K on a tie), the first K reaching knee_share of it, and
    one read per time per read at the peak; all None where none counts."""
    clean = [(k, f) for k, f in zip(ks, flight) if k in counting and f is not None]
    if not clean:
        return None, None, None, None
    peak_k, peak = max(clean, key=lambda kf: kf[1])
    knee_k = next(k for k, f in clean if f >= knee_share * peak)
    # Little's law: reads in flight / latency = 1 / the time per read at the peak.
    return peak, peak_k, knee_k, 1 / per_read[ks.index(peak_k)]


def still_rising(curve, stated, gain):
    """Whether a map curve's peak is at its largest K that counts, its reads in flight more
    than gain (the settings' still_rising_gain) above those of the K that counts before it:
    more chains might have kept more reads in flight. The document's word where it says it
    (stated, version 8); None where the curve has no peak."""
    if curve.peak is None:
        return None
    if stated and stated.still_rising is not None:
        return stated.still_rising
    counting = [(k, f) for k, f in zip(curve.ks, curve.flight) if f is not None]
    return len(counting) >= 2 and curve.peak_k == counting[-1][0] \
        and curve.peak > (1 + gain) * counting[-2][1]


def curve_figures(ks, seconds, steps, line_bytes):
    """The per-K and summary figures of one table's curve. A K counts when its time is
    above 0 and not disturbed; a disturbed K keeps its reads in flight, marked: each rule
    flags a time only above another, so the least time is never disturbed and no K has
    more reads in flight than chains."""
    per_read = [t / (k * steps) for k, t in zip(ks, seconds)]
    disturbed = disturbed_chain_counts(seconds, ks)
    counting = {k for k, t in zip(ks, seconds) if t > 0 and k not in disturbed}
    latency, latency_k, one_chain, lone_chain_slower = latency_figures(
        ks, seconds, [steps] * len(ks), counting)
    flight = [latency / p if latency and p > 0 else None for p in per_read]
    peak, peak_k, knee_k, reads_per_s = peak_figures(ks, per_read, flight, counting)
    return Curve(ks=ks, seconds=seconds, steps=[steps] * len(ks), line_bytes=line_bytes,
                 per_read=per_read, flight=flight, disturbed=disturbed, latency=latency,
                 latency_k=latency_k, one_chain=one_chain, lone_chain_slower=lone_chain_slower,
                 peak=peak, peak_k=peak_k, knee_k=knee_k, reads_per_s=reads_per_s)


def cell_flags(cell):
    """Why the cell does not count, in the order of FLAG_TEXTS; none when it counts: its
    document's words where it gives them, else it counts when measured and confirmed. Being
    slower than the machine's earlier runs, or having two states, is a note and leaves it
    counting."""
    if cell.flags is not None:
        return list(cell.flags)
    if cell.time_s is None:
        return ["unmeasured"]
    return [] if cell.confirmed else ["unconfirmed"]


def buffer_figures(cells, line_bytes, stated=None, documented=None,
                   thresholds=Thresholds()):
    """The figures of one curve's cells (warm ones K rising, then the others): a buffer at
    one CPU and load level. The curve is made of the warm cells; its latency, one chain's
    time, peak, knee and the running walk's figures are the document's where its entry of
    curves gives them (documented: a DocumentCurve), else figured here by the rule mlp-map
    follows, with the document's thresholds: the latency is the least loaded latency over
    the cells that count, a counting cell's reads in flight are the latency over its own
    time per read (each cell has its own steps) and other cells have none; the peak is the
    counting cell with the most, unless more than half of the cells do not count: the
    largest of a few scattered cells is no peak. The running cell gives the running walk's
    time per read, the independent, the two streaming and the write cells their time per
    line: none of these is a chain count. stated: what the document says of the curve
    (version 4)."""
    warm = [c for c in cells if c.walk == "warm"]
    flags = {c.k: why for c in warm if (why := cell_flags(c))}
    curve = warm_curve(warm, flags, line_bytes, documented, thresholds)
    running = documented_or(documented, "running", lambda: next(
        (c.per_read for c in cells if c.walk == "running" and not cell_flags(c)), None))
    differs = documented_or(documented, "running_differs", lambda: (
        running is not None and curve.one_chain is not None
        and abs(running / curve.one_chain - 1) > thresholds.running_tolerance))
    line_walks = {c.walk: c for c in cells if c.walk in LINE_WALKS}
    line_flags = {walk: why for walk, c in line_walks.items() if (why := cell_flags(c))}
    per_line = line_seconds(line_walks, line_flags, documented)
    first = cells[0]
    return SizeFigures(
        size_bytes=first.size_bytes, cells=cells, curve=curve,
        unmeasured=[c.k for c in warm if c.time_s is None],
        large_page_fraction=first.large_page_fraction, flags=flags, running=running,
        running_differs=bool(differs), two_states=two_states(warm), unsteady=unsteady(warm),
        slower_than_history=[c.k for c in warm if c.slower_than_history],
        core_limited=[c.k for c in warm if c.core_limited], cpu=first.cpu,
        load_delay=first.load_delay, load_bytes_per_s=load_rate(cells),
        independent=per_line.get("independent"), streaming=per_line.get("streaming"),
        prefetched_streaming=per_line.get("prefetched streaming"),
        writes={walk: per_line[walk] for walk in WRITE_WALKS if walk in per_line},
        line_flags=line_flags, stated=stated,
        still_rising=still_rising(curve, stated, thresholds.still_rising_gain))


def line_seconds(line_walks, line_flags, documented):
    """Line walk -> seconds per line of those whose cell counts: from the document's ceiling
    where its entry of curves gives one (version 4), else the cell's own time per line."""
    given = documented.ceilings_bytes_per_s if documented else {}
    seconds = {}
    for walk, cell in line_walks.items():
        if walk in given:
            rate = given[walk]
            if rate:
                seconds[walk] = LINE_BYTES / rate
        elif walk not in line_flags:
            seconds[walk] = cell.per_read
    return seconds


def documented_or(documented, field, figure):
    """The document's figure of the field where its entry of curves has the member, else
    the one figure() works out here."""
    if documented is not None and field in documented.given:
        return getattr(documented, field)
    return figure()


def warm_curve(warm, flags, line_bytes, documented, thresholds):
    """The Curve of a buffer's warm cells (flags: K -> why its cell does not count), its
    summary figures the document's where it gives them (see buffer_figures)."""
    measured = [c for c in warm if c.time_s is not None]
    ks, seconds = [c.k for c in measured], [c.time_s for c in measured]
    steps, per_read = [c.steps for c in measured], [c.per_read for c in measured]
    counting = {k for k in ks if k not in flags}
    figured_latency, latency_k, one_chain, lone_chain_slower = latency_figures(
        ks, seconds, steps, counting, thresholds.lone_chain_tolerance)
    latency = documented_or(documented, "latency", lambda: figured_latency)
    flight = [latency / p if latency and k in counting else None for k, p in zip(ks, per_read)]
    with_peak = counting if 2 * len(flags) <= len(warm) else set()
    peak, peak_k, knee_k, reads_per_s = peak_figures(ks, per_read, flight, with_peak,
                                                     thresholds.knee_share)
    figured = {"latency_k": latency_k, "one_chain": one_chain,
               "lone_chain_slower": lone_chain_slower, "peak": peak, "peak_k": peak_k,
               "knee_k": knee_k}
    summary = {field: documented_or(documented, field, lambda: value)
               for field, value in figured.items()}
    if documented is not None and "peak" in documented.given:
        # Little's law over the document's own figures, as mlp-map gives its throughput.
        reads_per_s = summary["peak"] / latency if summary["peak"] and latency else None
    return Curve(ks=ks, seconds=seconds, steps=steps, line_bytes=line_bytes,
                 per_read=per_read, flight=flight, disturbed={k for k in ks if k in flags},
                 latency=latency, reads_per_s=reads_per_s, **summary)


def two_states(cells):
    """K -> (fast, slow) seconds per read of the cells whose samples fall in two states."""
    return {c.k: (c.states.fast_s / (c.k * c.steps), c.states.slow_s / (c.k * c.steps))
            for c in cells if c.states}


def unsteady(cells):
    """K -> (lower, upper quartile) seconds per read of the unsteady cells: those whose
    samples' quartiles lie UNSTEADY_RATIO apart or more (see Cell.unsteady), unless the
    samples fall in two states, which says more. Their figure is still the median."""
    return {c.k: (c.lower_quartile_s / (c.k * c.steps), c.upper_quartile_s / (c.k * c.steps))
            for c in cells if c.unsteady and not c.states and c.lower_quartile_s is not None}


def load_rate(cells):
    """The background load's bytes per second over one curve, as mlp-map figures it: the
    mean over every sample of its cells; from a CSV, which gives each cell's mean and its
    number of samples, the same mean as their weighted mean. None for cells measured without
    a load."""
    per_sample = [rate for c in cells for rate in c.sample_load_bytes_per_s or []]
    if per_sample:
        return statistics.fmean(per_sample)
    per_cell = [(c.load_bytes_per_s, 1 if c.sample_count is None else c.sample_count)
                for c in cells if c.load_bytes_per_s is not None]
    samples = sum(count for _, count in per_cell)
    return sum(rate * count for rate, count in per_cell) / samples if samples else None
