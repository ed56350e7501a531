"""Cache levels: the plateaus of a map's latency against size, the steps between them, and
their names from the cache sizes the machine reported."""

import collections
import dataclasses
import math
import statistics

from mlp_report.constants import NEAR, SLACK, STEEP, STEP_RISE, WRITE_WALKS
from mlp_report.formatting import cache_text, size_text
from mlp_report.map_model import Level


def latency_steps(points):
    """The steps of a latency curve [(size, latency)], as (first, last) indices of the
    sizes where each begins and ends: runs of consecutive sizes over which the latency
    grows more than STEEP times per doubling of the size, and STEP_RISE times in all."""
    steps, start = [], None
    for i in range(len(points) + 1):
        steep = i < len(points) - 1 and \
            points[i + 1][1] / points[i][1] > STEEP ** math.log2(points[i + 1][0] / points[i][0])
        if steep and start is None:
            start = i
        elif not steep and start is not None:
            if points[i][1] / points[start][1] >= STEP_RISE:
                steps.append((start, i))
            start = None
    return steps


def crossing(points, first, last):
    """The size where the curve between two indices crosses the geometric mean of their
    latencies, on log-log axes: where a step is halfway."""
    middle = math.sqrt(points[first][1] * points[last][1])
    for (s0, l0), (s1, l1) in zip(points[first:last], points[first + 1:last + 1]):
        if l0 <= middle <= l1 and l1 > l0:
            share = math.log(middle / l0) / math.log(l1 / l0)
            return round(s0 * (s1 / s0) ** share)
    return points[last][0]


def latencies_out_of_line(sizes):
    """The sizes whose latency is more than SLACK times that of a larger size. Through
    the cache levels the latency only grows with the size, and other work only lengthens a
    time, so such a latency was disturbed."""
    out, lowest_above = set(), math.inf
    for buffer in reversed([buffer for buffer in sizes if buffer.curve.latency is not None]):
        if buffer.curve.latency > SLACK * lowest_above:
            out.add(buffer.size_bytes)
        lowest_above = min(lowest_above, buffer.curve.latency)
    return out


def usable_sizes(sizes, out_of_line):
    """The sizes a level is made of: those with a latency that is not out of line."""
    return [buffer for buffer in sizes
            if buffer.curve.latency is not None and buffer.size_bytes not in out_of_line]


def find_levels(sizes, out_of_line):
    """The plateaus of latency against size and the steps between them, numbered, from
    the usable sizes."""
    usable = usable_sizes(sizes, out_of_line)
    points = [(buffer.size_bytes, buffer.curve.latency) for buffer in usable]
    if len(points) < 2:
        return []
    steps = latency_steps(points)
    bounds = [0] + [i for step in steps for i in step] + [len(points) - 1]
    return [level_of(f"level {n + 1}", usable[first:last + 1],
                     crossing(points, *steps[n]) if n < len(steps) else None)
            for n, (first, last) in enumerate(zip(bounds[::2], bounds[1::2]))]


def level_of(name, on_level, ends_near):
    """The Level of the sizes on it (SizeFigures with a latency), its figures the medians
    over them."""
    peaks = [buffer.curve.peak for buffer in on_level if buffer.curve.peak is not None]
    return Level(name=name, sizes=[buffer.size_bytes for buffer in on_level],
                 latency=statistics.median(buffer.curve.latency for buffer in on_level),
                 peak=statistics.median(peaks) if peaks else None, ends_near=ends_near,
                 reported=None, **level_throughputs(on_level),
                 sizes_still_rising=sum(bool(buffer.still_rising) for buffer in on_level))


def median_of(values):
    """The median of the values that are not None; None where none is."""
    known = [v for v in values if v is not None]
    return statistics.median(known) if known else None


def peak_bytes_per_s(curve):
    """The chains' bytes per second at their peak; None where the curve has no peak."""
    return curve.reads_per_s and curve.reads_per_s * curve.line_bytes


def level_throughputs(on_level):
    """Level's fields of a level's sizes' figures: the latency in cycles, the chains' peak,
    independent, streaming and prefetched streaming bytes per second and per write walk its
    bytes per second, each the median over the sizes that have it (a write walk none has is
    left out)."""
    def median_rate(walk):
        return median_of(buffer.curve.line_bytes / buffer.per_line[walk] for buffer in on_level
                         if walk in buffer.per_line)

    writes = {walk: median_rate(walk) for walk in WRITE_WALKS}
    return {"latency_cycles": median_of(buffer.stated and buffer.stated.latency_cycles
                                        for buffer in on_level),
            "peak_bytes_per_s": median_of(peak_bytes_per_s(buffer.curve) for buffer in on_level),
            "independent_bytes_per_s": median_rate("independent"),
            "streaming_bytes_per_s": median_rate("streaming"),
            "prefetched_streaming_bytes_per_s": median_rate("prefetched streaming"),
            "writes_bytes_per_s": {walk: value for walk, value in writes.items()
                                   if value is not None}}


# A level's verdict and its split, as the document's levels say them.
SPLIT_FIELDS = ("verdict", "verdict_evidence", "sizes_agreeing", "sizes_judged", "runner_up",
                "runner_up_sizes")


def ranked_verdicts(judged):
    """[(verdict, how many sizes give it, the largest of them)] of a level's sizes'
    verdicts (judged: [(size, verdict)]), the most common first: the level's verdict, then
    the next where its sizes split. mlp-map's rule, kept wherever the report weighs a
    level's sizes: of verdicts as common, the one that a larger size gives comes first,
    and the largest size giving a verdict speaks for it."""
    counts = collections.Counter(verdict for _, verdict in judged)
    return sorted(((verdict, count, max(size for size, v in judged if v == verdict))
                   for verdict, count in counts.items()),
                  key=lambda ranked: ranked[1:], reverse=True)


def curves_verdicts(levels, sizes):
    """The levels with the verdicts of their sizes' curves, where the input gives those but
    no levels of its own (a CSV of cells from version 4 on): each level's verdict the most
    common of its sizes', and how they split, ranked by ranked_verdicts."""
    by_size = {buffer.size_bytes: buffer.stated for buffer in sizes if buffer.stated}
    judged = []
    for level in levels:
        curves = [(size, by_size[size].verdict) for size in level.sizes
                  if size in by_size and by_size[size].verdict]
        if not curves:
            judged.append(level)
            continue
        (verdict, count, size), *others = ranked_verdicts(curves)
        evidence = by_size[size].verdict_evidence
        judged.append(dataclasses.replace(
            level, verdict=verdict, sizes_agreeing=count, sizes_judged=len(curves),
            runner_up=others[0][0] if others else None,
            runner_up_sizes=others[0][1] if others else 0,
            verdict_evidence=evidence and f"{evidence} (at {size_text(size)})"))
    return judged


def name_levels(levels, caches):
    """(levels, remarks): the numbered levels, each named by the reported cache that ends
    within a factor NEAR of its step, and the lines that say where the curve and the
    reported sizes disagree."""
    reported = sorted((c for c in caches if c.get("size_bytes")
                       and c.get("type") != "instruction"), key=lambda c: c["level"])
    believed = [c for c in reported if c.get("plausible") is not False]
    named_by = [None] * len(levels)     # per level, the cache it is named by
    for i, level in enumerate(levels[:-1]):
        near = [c for c in believed if c not in named_by
                and level.ends_near / NEAR <= c["size_bytes"] <= level.ends_near * NEAR]
        if near:
            named_by[i] = min(near, key=lambda c: abs(math.log(c["size_bytes"]
                                                               / level.ends_near)))
    names = [f"L{cache['level']}" if cache else level.name
             for level, cache in zip(levels, named_by)]
    if len(levels) > 1 and believed and all(c["size_bytes"] < levels[-1].sizes[0]
                                            for c in believed):
        names[-1] = "main memory"
    unnamed = [i for i, cache in enumerate(named_by[:-1]) if cache is None]
    remarks = []
    for cache in (c for c in reported if c not in named_by):
        # The curve's own level in this cache's place: the first unnamed one above the
        # levels named by lower caches and below those named by higher ones.
        place = [i for i in unnamed
                 if all(i > j for j, named in enumerate(named_by)
                        if named and named["level"] < cache["level"])
                 and all(i < j for j, named in enumerate(named_by)
                         if named and named["level"] > cache["level"])]
        if place:
            unnamed.remove(place[0])
            remarks.append(f"the reported {cache_text(cache)} and the curve disagree: "
                           f"{names[place[0]]} ends near {size_text(levels[place[0]].ends_near)} "
                           f"(measured)")
        else:
            remarks.append(f"the reported {cache_text(cache)}: no step in the curve within "
                           f"a factor {NEAR} of it")
    for i in unnamed if reported else []:
        remarks.append(f"{names[i]} ends near {size_text(levels[i].ends_near)}, where no "
                       f"reported cache ends")
    named = [dataclasses.replace(level, name=name, reported=cache)
             for level, name, cache in zip(levels, names, named_by)]
    return named, remarks
