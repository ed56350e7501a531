"""A curve's figures (time per read, reads in flight, peak, knee, throughput), the rules
for the chain counts that other work disturbed, the rule for which map cells count, and a
map curve's background load."""

import math
import statistics

from mlp_report.constants import NEIGHBOURS, PLATEAU, SLACK
from mlp_report.model import Curve, SizeFigures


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


def peak_figures(ks, per_read, clean):
    """(peak, peak K, knee K, reads per second) from clean, the [(K, reads in flight)]
    that count; all None when none does."""
    if not clean:
        return None, None, None, None
    peak_k, peak = max(clean, key=lambda kf: kf[1])   # first K on a tie
    knee_k = peak_k
    for k, f in reversed([kf for kf in clean if kf[0] < peak_k]):
        if f < PLATEAU * peak:
            break
        knee_k = k
    # Little's law: reads in flight / latency = 1 / the time per read at the peak.
    return peak, peak_k, knee_k, 1 / per_read[ks.index(peak_k)]


def curve_figures(ks, seconds, steps, line_bytes):
    """The per-K and summary figures of one table's curve."""
    t1 = seconds[0] if ks and ks[0] == 1 else 0
    per_read = [t / (k * steps) for k, t in zip(ks, seconds)]
    flight = [k * t1 / t if t > 0 and t1 > 0 else None for k, t in zip(ks, seconds)]
    disturbed = disturbed_chain_counts(seconds, ks)
    clean = [(k, f) for k, f in zip(ks, flight) if f is not None and k not in disturbed]
    return Curve(ks, seconds, [steps] * len(ks), line_bytes, per_read, flight, disturbed,
                 t1 / steps if t1 > 0 else None, *peak_figures(ks, per_read, clean))


def cell_flags(cell, flight, tolerance):
    """Why the cell does not count, in the order of FLAG_TEXTS; none when it counts. It
    counts when measured, confirmed, no slower than the machine's earlier runs, and with
    reads in flight (flight) no more than its K allows within the confirm tolerance: more
    is a time too short or a latency too long, so the cell is left out, never clamped."""
    if cell.best_s is None:
        return ["unmeasured"]
    return [name for name, applies in (
        ("unconfirmed", not cell.confirmed),
        ("slower_than_history", cell.slower_than_history),
        ("more_in_flight_than_chains", flight is not None
         and flight > cell.k * (1 + tolerance)),
        ("no_latency", flight is None)) if applies]


def buffer_figures(cells, line_bytes, tolerance):
    """The figures of one curve's cells (K rising): a buffer at one CPU and load level,
    by the rule that mlp-map's table and its document's curves follow: the latency is
    the curve's own K = 1's time per read where that cell counts by itself, else there is
    none and no cell has reads in flight; a cell's reads in flight are the latency over
    its own time per read (each cell has its own steps); the peak is the counting cell
    with the most, unless more than half of the cells do not count: the largest of a few
    scattered cells is no peak."""
    measured = [c for c in cells if c.best_s is not None]
    ks = [c.k for c in measured]
    per_read = [c.best_s / (c.k * c.steps) for c in measured]
    one = measured[0] if measured and measured[0].k == 1 else None
    latency = per_read[0] if one and not cell_flags(one, 1.0, tolerance) else None
    flight = [latency / p if latency else None for p in per_read]
    flight_of_k = dict(zip(ks, flight))
    flags = {c.k: cell_flags(c, flight_of_k.get(c.k), tolerance) for c in cells}
    flags = {k: why for k, why in flags.items() if why}
    clean = [(k, f) for k, f in zip(ks, flight) if k not in flags] \
        if 2 * len(flags) <= len(cells) else []
    curve = Curve(ks, [c.best_s for c in measured], [c.steps for c in measured], line_bytes,
                  per_read, flight, {k for k in ks if k in flags}, latency,
                  *peak_figures(ks, per_read, clean))
    return SizeFigures(cells[0].size_bytes, curve, [c.k for c in cells if c.best_s is None],
                       cells[0].large_page_fraction, flags,
                       [c.k for c in cells if c.core_limited], cells[0].cpu,
                       cells[0].load_delay, load_rate(cells))


def load_rate(cells):
    """The background load's bytes per second over one curve, as mlp-map figures it: the
    mean over every sample of its cells, or of its cells' own means where the samples'
    rates are not given (a CSV); None for cells measured without a load."""
    per_sample = [rate for c in cells for rate in c.sample_load_bytes_per_s or []]
    if per_sample:
        return statistics.fmean(per_sample)
    per_cell = [c.load_bytes_per_s for c in cells if c.load_bytes_per_s is not None]
    return statistics.fmean(per_cell) if per_cell else None
