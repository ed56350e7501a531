"""The text summaries of the maps: each map's context, sizes, flags and levels, the
machine's level over the run, and several series side by side."""

import statistics

from mlp_report.constants import (CEILING_NAMES, FLAG_TEXTS, KNEE_SHARE, PAGE_WALK_SIZE_BYTES,
                                  SLACK, STEEP, STEP_RISE, STILL_RISING_GAIN, WRITE_WALKS)
from mlp_report.formatting import cache_text, figure, ns_text, ranges_text, ratio, size_text
from mlp_report.several_curves_text import (load_and_cpus_text, loaded_latency_text,
                                            machine_text)
from mlp_report.text import side_by_side
from mlp_report.tlb_text import tlb_text


def map_summary(each):
    """The map's context, per series a line per size, its levels and its flags."""
    document = each.document
    context = document.context
    if context is None:
        head = [f"{document.title}: mlp-map cells (CSV: no context, so no reported cache "
                f"sizes to name the levels by)"]
    else:
        head = [f"{document.title}: mlp-map document, "
                f"{context.get('cpu_model') or 'CPU model not reported'}, "
                f"{context.get('date', 'undated')}",
                *quick_map_text(document),
                "reported caches: " + (", ".join(cache_text(c) for c in context["caches"]
                                                 if c.get("size_bytes")) or "none"),
                *memory_nodes_text(context),
                # A TLB map gives its own clock.
                *(core_clock_lines(document.core_clocks)
                  if document.core_clocks or document.tlb is None else [])]
        if not document.complete:
            head.append(f"incomplete: stopped by {document.stopped_by or 'an unknown cause'}"
                        f"; what was not measured is missing below")
    head += references_text(document.cells) + load_and_cpus_text(each)
    # A TLB map has no verdicts and no ceilings of its own.
    if document.tlb is None:
        head += verdict_settings_text(document) + ceilings_text(document)
    if each.rounds:
        head.append(level_over_run_text(each.rounds))
    if each.series:
        head.append(f"per size, of the cells that count (measured and confirmed): the "
                    f"latency, the least K x ns per read (what each chain waits for its read), "
                    f"and its K; one chain alone; reads in flight, the latency / ns per read, "
                    f"at their peak; the knee, the first K reaching {KNEE_SHARE * 100:.0f} % of "
                    f"the peak; GB/s of cache lines at the peak")
    tlb = tlb_text(document.tlb) if document.tlb else []
    quick = document.quick_samples is not None
    return "\n".join(head + [series_summary(s, quick) for s in each.series]
                     + loaded_latency_text(each) + machine_text(each) + tlb)


def quick_map_text(document):
    """What the quick map (mlp-map --quick, version 8) measures and what it leaves out; no
    line for any other map."""
    if document.quick_samples is None:
        return []
    ks = ranges_text({c.k for c in document.cells if c.walk == "warm"}, ",")
    samples = document.quick_samples
    return [f"quick map (mlp-map --quick): one size in each cache level and one in main "
            f"memory, K = {ks}, {samples} samples a cell; left out: the sizes between and "
            f"around the levels' middles, the chain counts between those measured, and the "
            f"samples past the {samples} that confirm a cell against a disturbance of the "
            f"machine"]


def core_clock_lines(clocks):
    """"core clock ..." of the one measuring CPU, or "core clock of CPU 2: ..." of each of
    several."""
    if len(clocks) <= 1:
        return [f"core clock {core_clock_text(clocks[0] if clocks else None)}"]
    return [f"core clock of CPU {clock.cpu}: {core_clock_text(clock)}" for clock in clocks]


def core_clocks_text(clocks):
    """The clock of the one measuring CPU, or "CPU 0: ...; CPU 1: ..." of several."""
    if len(clocks) <= 1:
        return core_clock_text(clocks[0] if clocks else None)
    return "; ".join(f"CPU {clock.cpu}: {core_clock_text(clock)}" for clock in clocks)


def memory_nodes_text(context):
    """Whose memory the buffers are and the machine's memory nodes with their CPUs and
    distances, where it has more than one (from version 5 on); else no line."""
    nodes = context.get("memory_nodes")
    if not nodes:
        return []
    node = context.get("memory_node")
    where = "each measuring CPU's own node" if node is None else f"node {node}"
    listed = "; ".join(
        f"{n['node']}: CPUs {ranges_text(n['cpus'], ',') or 'none'}"
        + (f", distances {' '.join(map(str, n['distances']))}" if n.get("distances") else "")
        for n in nodes)
    return [f"memory on {where}{' (--node)' * bool(context.get('memory_node_asked'))}; "
            f"memory nodes {listed}"]


def core_clock_text(clock):
    """"4.62 GHz, half the readings 4.60 to 4.64 (25 readings)", and why it is not
    trusted where it is not; "n/a" where the document has none (before version 4) or the
    CPU's clock was not read."""
    if clock is None or clock.hz is None:
        return "n/a"
    text = f"{clock.hz / 1e9:.2f} GHz"
    if clock.lower_quartile_hz is not None and clock.upper_quartile_hz is not None:
        # As finely as the middle half differs, as mlp-map's table; no range where it does not.
        for decimals in (2, 3, 4):
            lower = f"{clock.lower_quartile_hz / 1e9:.{decimals}f}"
            upper = f"{clock.upper_quartile_hz / 1e9:.{decimals}f}"
            if lower != upper:
                text += f", half the readings {lower} to {upper}"
                break
    text += f" ({clock.readings} reading{'s' * (clock.readings != 1)})"
    if not clock.trusted:
        text += f", not trusted: {clock.why_not_trusted or 'no reason given'}"
    return text


def verdict_settings_text(document):
    """The shares mlp-map's verdicts go by, where the document gives them."""
    parts = []
    if document.ceiling_share is not None:
        parts.append(f"the chains' peak at {document.ceiling_share * 100:.0f} % of a ceiling "
                     f"or more reaches it")
    if document.page_walk_gain is not None:
        parts.append(f"page walk gain {document.page_walk_gain:g}")
    if document.ceiling_pass_tolerance is not None:
        parts.append(f"a ceiling the chains pass by more than "
                     f"{document.ceiling_pass_tolerance * 100:.0f} % is none of their limits")
    if document.still_rising_gain is not None:
        parts.append(f"a peak at the largest K more than {document.still_rising_gain * 100:.0f} "
                     f"% above the K before is still rising")
    return [f"verdicts by mlp-map's settings: {'; '.join(parts)}"] if parts else []


def ceilings_text(document):
    """The vector form of the streaming reads and writes, the two streaming reads where
    both were measured (version 8) and the write ceilings measured, where the document says
    them (version 6)."""
    form, writes = document.vector_form, document.write_ceilings
    parts = []
    if form:
        width = f"{form.bytes}-byte" if form.bytes else form.name
        named = "" if not form.bytes else f" ({form.name})" if not form.forced else \
            f" ({form.name}, chosen with --vector; the widest here is {form.widest})"
        # The line writes store 8 bytes a line whatever the form.
        streamed = writes is None or {"writes", "non-temporal writes"} & set(writes)
        parts.append(f"streaming reads with {width} loads"
                     + (" and writes with stores as wide" if streamed else "") + named)
    if any(cell.walk == "prefetched streaming" for cell in document.cells):
        parts.append(f"{CEILING_NAMES['streaming']} by the hardware's prefetchers alone and "
                     f"{CEILING_NAMES['prefetched streaming']} (each line also prefetched ahead "
                     "by the reads themselves), the streaming ceiling the faster")
    if writes is not None:
        parts.append("write ceilings measured: " + (", ".join(writes) or "none"))
    return [f"ceilings: {'; '.join(parts)}"] if parts else []


def references_text(cells):
    runs = [c.reference_runs for c in cells if c.reference_runs is not None]
    if not runs:
        return []
    made_of = f"{min(runs)}" if min(runs) == max(runs) else f"{min(runs)} to {max(runs)}"
    return [f"history: {len(runs)} of {len(cells)} cells have a reference, made of "
            f"{made_of} earlier runs"]


def disturbed_rounds(rounds):
    """[(first, last)] of the runs of consecutive rounds more than SLACK above the figures."""
    spans = []
    for before, now in zip([None] + rounds, rounds):
        if now.ratio <= SLACK:
            continue
        if spans and before is spans[-1][1]:
            spans[-1][1] = now
        else:
            spans.append([now, now])
    return [tuple(span) for span in spans]


def level_over_run_text(rounds):
    worst = max(rounds, key=lambda r: r.ratio)
    spans = ", ".join(f"{first.start_s:.1f}-{last.end_s:.1f} s "
                      + (f"(round {first.number})" if first is last
                         else f"(rounds {first.number}-{last.number})")
                      for first, last in disturbed_rounds(rounds))
    return (f"level over the run (per round, the median of sample / the cell's figure; 1 "
            f"is the machine as the figures have it): {len(rounds)} rounds, median "
            f"{statistics.median(r.ratio for r in rounds):.3f}, worst {worst.ratio:.3f} "
            f"(round {worst.number}); disturbed (above {SLACK}): {spans or 'none'}")


def size_line(sf):
    """A size's line of the map summary; "n/a" for a figure it has none of, "-" for no
    chain counts; then its notes."""
    c = sf.curve
    return (f"{size_text(sf.size_bytes):>9}  {figure(c.latency, '.2f', 1e9):>10}  "
            f"{figure(c.latency_k, 'd'):>4}  {figure(c.one_chain, '.2f', 1e9):>9}  "
            f"{figure(c.peak, '.2f'):>14}  {figure(c.peak_k, 'd'):>6}  "
            f"{figure(c.knee_k, 'd'):>6}  {figure(c.reads_per_s, '.2f', c.line_bytes / 1e9):>7}"
            f"  {ranges_text(sf.flags, ',') or '-':<16}  "
            f"{ranges_text(sf.core_limited, ',') or '-':<14}  {'; '.join(notes(sf))}").rstrip()


def notes(sf):
    """What the size's figures do not say by themselves: a peak still rising at the largest
    K, one chain alone slower than each of a few, a running walk off the warm one, cells in
    two states, unsteady cells, cells slower than the machine's earlier runs (all of them
    still counting)."""
    c, out = sf.curve, []
    if sf.still_rising:
        out.append("still rising")
    if c.lone_chain_slower:
        out.append(f"one chain alone {ns_text(c.one_chain)} ns, {ns_text(c.latency)} ns "
                   f"each of {c.latency_k}")
    if sf.running_differs:
        out.append(f"running walk {ns_text(sf.running)} ns, warm {ns_text(c.one_chain)} ns")
    if sf.two_states:
        fast, slow = next(iter(sf.two_states.values()))
        out.append(f"two states K {ranges_text(sf.two_states, ',')}: {ns_text(fast)} / "
                   f"{ns_text(slow)} ns, faster used")
    if sf.unsteady:
        lower, upper = next(iter(sf.unsteady.values()))
        out.append(f"unsteady K {ranges_text(sf.unsteady, ',')}: half the samples "
                   f"{ns_text(lower)} to {ns_text(upper)} ns, median used")
    if sf.slower_than_history:
        out.append(f"slower than recent runs K {ranges_text(sf.slower_than_history, ',')}")
    for walk, why in sf.line_flags.items():
        out.append(f"{CEILING_NAMES[walk]} {' and '.join(FLAG_TEXTS[name] for name in why)}")
    return out


def series_summary(series, quick):
    """The series' line per size and its notes, then its levels; quick: of the quick map,
    whose levels are mlp-map's."""
    at = f", {series.condition}" if series.condition else ""
    out = ["", f"{series.kernel} kernel, {series.pages} pages{at}:",
           f"{'size':>9}  {'latency ns':>10}  {'at K':>4}  {'one chain':>9}  "
           f"{'peak in flight':>14}  {'peak K':>6}  {'knee K':>6}  {'GB/s':>7}  "
           f"{'flagged K':<16}  {'core-limited K':<14}  notes",
           *(size_line(sf) for sf in series.sizes)]
    reasons = [why for sf in series.sizes for why in sf.flags.values()]
    reported = [sf for sf in series.sizes if sf.large_page_fraction is not None]
    if series.pages != "4k" and reported:
        least = min(reported, key=lambda sf: sf.large_page_fraction)
        out.append("2 MiB pages covered every buffer whole" if least.large_page_fraction >= 1
                   else f"2 MiB pages covered as little as "
                        f"{least.large_page_fraction * 100:.0f} % of a buffer (at "
                        f"{size_text(least.size_bytes)}): there a read may walk 4 KiB pages")
    if reasons:
        counted = [f"{sum(name in why for why in reasons)} {text}"
                   for name, text in FLAG_TEXTS.items() if any(name in why for why in reasons)]
        out.append(f"flagged: {len(reasons)} cells do not count ({', '.join(counted)}): "
                   f"left out of the latency, reads in flight, peak, knee and throughput; a "
                   f"size with more than half its cells flagged has no peak")
    if any(sf.still_rising for sf in series.sizes):
        out.append(f"still rising: the peak at the largest K that counts, more than "
                   f"{STILL_RISING_GAIN * 100:.0f} % above the K before: where the core's "
                   f"parallelism runs out was not found")
    if any(sf.core_limited for sf in series.sizes):
        out.append("core-limited: as fast as at the first cache level, so limited by the "
                   "core, not the memory (as mlp-map found)")
    if series.out_of_line:
        out.append(f"left out of the levels, their latency more than {SLACK} times a "
                   f"larger size's: " + ", ".join(size_text(size)
                                                 for size in sorted(series.out_of_line)))
    # The levels are the memory's own: a series under a load repeats them with the load's noise.
    if series.load_delay is None:
        out += levels_text(series, quick)
    return "\n".join(out)


# How each write ceiling writes every line of the buffer.
WRITE_TEXTS = {"writes": "plain stores in address order",
               "non-temporal writes": "non-temporal stores in address order",
               "line writes": "one 8-byte store a line in the chains' order, every address "
                              "known in advance"}


def levels_text(series, quick):
    if not series.levels:
        return ["levels: too few sizes with a latency to find any", *size_verdicts(series)]
    measured = {c.walk for sf in series.sizes for c in sf.cells}
    writes = [walk for walk in WRITE_WALKS if walk in measured]
    written = "; GB/s of cache lines written by " + ", ".join(
        f"{walk} ({WRITE_TEXTS[walk]})" for walk in writes) if writes else ""
    streamed = " (the faster of the two streaming reads)" \
        if "prefetched streaming" in measured else ""
    headings = [f"{CEILING_NAMES[walk]} GB/s" for walk in writes]
    if quick:
        found = "mlp-map's, by the reported caches: one size a level leaves no steps to find " \
            "them by"
    else:
        found = f"a step: the latency growing over {STEEP} times per doubling of the size, " \
            f"{STEP_RISE} times in all; it ends where it is halfway"
    out = [f"levels ({found}):",
           "  medians over a level's sizes: the latency in core cycles; GB/s of cache lines "
           "read by the chains at their peak, by independent reads of every line (the "
           f"ceiling the chains approach) and by streaming{streamed}{written}; the verdict is "
           "mlp-map's, on what limits the chains, with how many of the level's sizes give it "
           "and the next verdict where they split",
           f"  {'level':<12} {'sizes':<22} {'latency ns':>10}  {'cycles':>6}  "
           f"{'peak in flight':>14}  {'ends near':>10}  {'reported':<9}  {'peak GB/s':>9}  "
           f"{'independent GB/s':>16}  {'streaming GB/s':>14}  "
           + "".join(f"{heading}  " for heading in headings) + "verdict"]
    for level in series.levels:
        spans = f"{size_text(level.sizes[0])} - {size_text(level.sizes[-1])}"
        reported = size_text(level.reported["size_bytes"]) if level.reported else "-"
        ends = size_text(level.ends_near) if level.ends_near else "-"
        out.append(f"  {level.name:<12} {spans:<22} {level.latency * 1e9:>10.2f}  "
                   f"{figure(level.latency_cycles, '.1f'):>6}  "
                   f"{figure(level.peak, '.2f'):>14}  {ends:>10}  {reported:<9}  "
                   f"{figure(level.peak_bytes_per_s, '.2f', 1e-9):>9}  "
                   f"{figure(level.independent_bytes_per_s, '.2f', 1e-9):>16}  "
                   f"{figure(level.streaming_ceiling_bytes_per_s, '.2f', 1e-9):>14}  "
                   + "".join(f"{text:>{len(heading)}}  " for text, heading in zip(
                       (figure(level.writes_bytes_per_s.get(walk), '.2f', 1e-9)
                        for walk in writes), headings))
                   + f"{level.verdict or 'n/a'}")
        if level.verdict and (level.verdict_evidence or level.sizes_judged):
            out.append(f"  {'':<12} {verdict_text(level)}")
        if level.sizes_still_rising:
            out.append(f"  {'':<12} still rising at {level.sizes_still_rising} of its sizes: "
                       f"the limit was not found")
    return out + series.remarks


def verdict_text(level):
    """A level's verdict as mlp-map's level table says it: how many of its sizes with a
    verdict agree, the next verdict and its sizes where they split, then the evidence:
    "reads in flight (3 of 6 sizes; page walk 3): ..."; the counts where known."""
    split = ""
    if level.sizes_judged:
        split = f" ({level.sizes_agreeing} of {level.sizes_judged} sizes" + (
            f"; {level.runner_up} {level.runner_up_sizes}" if level.runner_up else "") + ")"
    return f"{level.verdict}{split}" + (f": {level.verdict_evidence}"
                                         if level.verdict_evidence else "")


def size_verdicts(series):
    """mlp-map's level and verdict of each size that has one, where too few sizes make no
    level here."""
    return [f"  {size_text(sf.size_bytes)}: {sf.stated.level or 'between levels'}, "
            f"{sf.stated.verdict}" + (f": {sf.stated.verdict_evidence}"
                                      if sf.stated.verdict_evidence else "")
            for sf in series.sizes if sf.stated and sf.stated.verdict]


def flat_context(each):
    """The map's context as (name, text) lines, with the kernels and pages measured."""
    lines = {}

    def add(prefix, value):
        if isinstance(value, dict):
            for key, inner in value.items():
                add(f"{prefix}.{key}" if prefix else key, inner)
        elif prefix.endswith(("total_seconds", "steal_seconds")):
            pass    # counters since boot: they differ between any two runs
        elif prefix == "caches":
            lines[prefix] = ", ".join(cache_text(c) for c in value if c.get("size_bytes"))
        else:
            lines[prefix] = "" if value is None else str(value)

    add("", each.document.context or {})
    if each.document.context is not None:
        lines["core clock"] = core_clocks_text(each.document.core_clocks)
    lines["kernels"] = ", ".join(sorted({s.kernel for s in each.series}))
    lines["pages"] = ", ".join(sorted({s.pages for s in each.series}))
    fractions = [sf.large_page_fraction for s in each.series for sf in s.sizes
                 if s.pages != "4k" and sf.large_page_fraction is not None]
    lines["large pages obtained"] = (
        "none measured" if not fractions else "every buffer whole" if min(fractions) >= 1
        else f"at least {min(fractions) * 100:.0f} % of each buffer")
    return lines


def map_comparison(maps):
    """Context lines that differ, the levels side by side, per size ratios to the first
    series, and the page walk's share where 4 KiB and 2 MiB pages are both measured; None
    for fewer than two series."""
    maps = [each for each in maps if each.series]     # not the TLB maps
    every = [s for each in maps for s in each.series]
    if len(every) < 2:
        return None
    out = [f"comparison of {len(every)} map series"]
    if len(maps) > 1:
        contexts = [flat_context(each) for each in maps]
        keys = list(dict.fromkeys(k for c in contexts for k in c))
        differ = [(k, [c.get(k, "") for c in contexts]) for k in keys
                  if len({c.get(k, "") for c in contexts}) > 1]
        out += ["context that differs:",
                *side_by_side([each.label for each in maps], differ)] \
            if differ else ["context: the same in every document"]
    names = list(dict.fromkeys(level.name for s in every for level in s.levels))
    writes = [walk for walk in WRITE_WALKS
              if any(walk in level.writes_bytes_per_s for s in every for level in s.levels)]
    rows = []
    for name in names:
        found = [next((lv for lv in s.levels if lv.name == name), None) for s in every]
        rows += [(f"{name}: latency ns", [figure(lv and lv.latency, ".2f", 1e9)
                                          for lv in found]),
                 (f"{name}: latency cycles", [figure(lv and lv.latency_cycles, ".1f")
                                              for lv in found]),
                 (f"{name}: peak in flight", [figure(lv and lv.peak, ".2f") for lv in found]),
                 *((f"{name}: {what} GB/s", [figure(lv and getattr(lv, field), ".2f", 1e-9)
                                             for lv in found])
                   for what, field in (("peak", "peak_bytes_per_s"),
                                       ("independent", "independent_bytes_per_s"),
                                       ("streaming", "streaming_ceiling_bytes_per_s"))),
                 *((f"{name}: {walk} GB/s", [figure(lv and lv.writes_bytes_per_s.get(walk),
                                                    ".2f", 1e-9) for lv in found])
                   for walk in writes),
                 (f"{name}: verdict", [lv and lv.verdict or "n/a" for lv in found]),
                 (f"{name}: sizes", [f"{size_text(lv.sizes[0])}-{size_text(lv.sizes[-1])}"
                                     if lv else "n/a" for lv in found]),
                 (f"{name}: ends near", [size_text(lv.ends_near) if lv and lv.ends_near
                                         else "-" for lv in found])]
    if rows:
        out += ["", "levels side by side:", *side_by_side([s.name for s in every], rows)]
    placed = [(n, s) for n, each in enumerate(maps) for s in each.series]
    for n, series in placed[1:]:
        first = compared_with(series, n, maps, every)
        if first is series:
            continue
        out += ["", f"{series.name} / {first.name}, per size (n/a where either has "
                    f"none):",
                f"  {'size':>9}  {'latency':>7}   {'peak':>7}"]
        base = {sf.size_bytes: sf.curve for sf in first.sizes}
        for sf in series.sizes:
            if sf.size_bytes in base:
                a, b = base[sf.size_bytes], sf.curve
                out.append(f"  {size_text(sf.size_bytes):>9}  {ratio(b.latency, a.latency)}"
                           f"   {ratio(b.peak, a.peak)}")
    out += page_walk_shares(every)
    return "\n".join(out)


def compared_with(series, n, maps, every):
    """The series the series of the n-th map is held against: the first of all; for a
    series at a CPU or load level, that of an earlier map with the same kernel, pages, CPU
    and load level, else its own map's first (the no-load level, the first CPU)."""
    if not series.condition:
        return every[0]
    key = (series.kernel, series.pages, series.cpu, series.load_delay)
    return next((s for each in maps[:n] for s in each.series
                 if (s.kernel, s.pages, s.cpu, s.load_delay) == key), maps[n].series[0])


def page_walk_shares(every):
    """Per kernel measured with 4 KiB and with 2 MiB pages: the share of a read with 4 KiB
    pages that the page walk takes, at PAGE_WALK_SIZE_BYTES or else the largest size both
    measured."""
    out = []
    for kernel in dict.fromkeys(s.kernel for s in every):
        # Without a background load, and on one CPU.
        small = next((s for s in every if s.kernel == kernel and s.pages == "4k"
                      and s.load_delay is None), None)
        if not small:
            continue
        large = next((s for s in every if s.kernel == kernel and s.pages == "2m"
                      and s.load_delay is None and s.cpu == small.cpu), None)
        if not large:
            continue
        at_small = {sf.size_bytes: sf for sf in small.sizes if sf.curve.latency}
        at_large = {sf.size_bytes: sf for sf in large.sizes if sf.curve.latency}
        common = sorted(set(at_small) & set(at_large))
        if not common:
            continue
        size = PAGE_WALK_SIZE_BYTES if PAGE_WALK_SIZE_BYTES in common else common[-1]
        a, b = at_small[size].curve.latency, at_large[size].curve.latency
        covered = at_large[size].large_page_fraction
        line = (f"page walk at {size_text(size)}, {kernel} kernel: {a * 1e9:.1f} ns per read "
                f"with 4 KiB pages ({small.name}), {b * 1e9:.1f} ns with 2 MiB pages "
                f"({large.name}"
                + (f", which covered {covered * 100:.0f} % of the buffer" if covered is not None
                   else "") + "): ")
        line += (f"the page walk takes {(a - b) / a * 100:.0f} % of a read with 4 KiB pages"
                 if a > b else f"2 MiB pages are {(b - a) / a * 100:.0f} % slower here, so "
                 f"this pair shows no share of a read for the page walk")
        out += ["", line]
    return out
