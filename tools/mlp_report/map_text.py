"""A map's text summary: its head, then per series a line per size with its notes, its
flags and its levels."""

from mlp_report.constants import CEILING_NAMES, FLAG_TEXTS, SLACK
from mlp_report.formatting import cache_text, figure, ns_text, ranges_text, size_text
from mlp_report.machine_map_text import machine_map_text
from mlp_report.map_context_text import (ceilings_text, core_clock_lines, level_over_run_text,
                                         memory_nodes_text, quick_map_text, references_text,
                                         verdict_settings_text)
from mlp_report.map_levels_text import levels_text
from mlp_report.several_curves_text import (load_and_cpus_text, loaded_latency_text,
                                            machine_text)
from mlp_report.tlb_text import tlb_text


def map_summary(mlp_map):
    """The map's context, per series a line per size, its levels and its flags."""
    document = mlp_map.document
    context = document.context
    if context is None:
        head = [f"{document.title}: mlp-map cells (CSV: no context, so no reported cache "
                f"sizes to name the levels by)"]
    else:
        # A TLB map gives its own clock; a machine map reads none, its CPUs' clocks unread.
        clocks = document.core_clocks if document.machine is None else \
            [clock for clock in document.core_clocks if clock.hz is not None]
        head = [f"{document.title}: mlp-map document, "
                f"{context.get('cpu_model') or 'CPU model not reported'}, "
                f"{context.get('date', 'undated')}",
                *quick_map_text(document),
                "reported caches: " + (", ".join(cache_text(c) for c in context["caches"]
                                                 if c.get("size_bytes")) or "none"),
                *memory_nodes_text(context),
                *(core_clock_lines(clocks) if clocks or
                  (document.tlb is None and document.machine is None) else [])]
        if not document.complete:
            head.append(f"incomplete: stopped by {document.stopped_by or 'an unknown cause'}"
                        f"; what was not measured is missing below")
    head += references_text(document.cells) + load_and_cpus_text(mlp_map)
    # A TLB map and a machine map have no cells' verdicts and no ceilings.
    if document.tlb is None and document.machine is None:
        head += verdict_settings_text(document) + ceilings_text(document)
    if mlp_map.rounds:
        head.append(level_over_run_text(mlp_map.rounds))
    if mlp_map.series:
        head.append(f"per size, of the cells that count (measured and confirmed): the "
                    f"latency, the least K x ns per read (what each chain waits for its read), "
                    f"and its K; one chain alone; reads in flight, the latency / ns per read, "
                    f"at their peak; the knee, the first K reaching "
                    f"{document.thresholds.knee_share * 100:.0f} % of the peak; GB/s of cache "
                    f"lines at the peak")
    tlb = tlb_text(document.tlb, document.thresholds.knee_share) if document.tlb else []
    machine = machine_map_text(document.machine) if document.machine else []
    quick = document.quick_samples is not None
    return "\n".join(head + [series_summary(s, quick, document.thresholds) for s in mlp_map.series]
                     + loaded_latency_text(mlp_map) + machine_text(mlp_map) + tlb + machine)


def size_line(buffer):
    """A size's line of the map summary; "n/a" for a figure it has none of, "-" for no
    chain counts; then its notes."""
    c = buffer.curve
    return (f"{size_text(buffer.size_bytes):>9}  {figure(c.latency, '.2f', 1e9):>10}  "
            f"{figure(c.latency_k, 'd'):>4}  {figure(c.one_chain, '.2f', 1e9):>9}  "
            f"{figure(c.peak, '.2f'):>14}  {figure(c.peak_k, 'd'):>6}  "
            f"{figure(c.knee_k, 'd'):>6}  {figure(c.reads_per_s, '.2f', c.line_bytes / 1e9):>7}"
            f"  {ranges_text(buffer.flags, ',') or '-':<16}  "
            f"{ranges_text(buffer.core_limited, ',') or '-':<14}  "
            f"{'; '.join(notes(buffer))}").rstrip()


def notes(buffer):
    """What the size's figures do not say by themselves: a peak still rising at the largest
    K, one chain alone slower than each of a few, a running walk off the warm one, cells in
    two states, unsteady cells, cells slower than the machine's earlier runs (all of them
    still counting)."""
    c, out = buffer.curve, []
    if buffer.still_rising:
        out.append("still rising")
    if c.lone_chain_slower:
        out.append(f"one chain alone {ns_text(c.one_chain)} ns, {ns_text(c.latency)} ns "
                   f"each of {c.latency_k}")
    if buffer.running_differs:
        out.append(f"running walk {ns_text(buffer.running)} ns, warm {ns_text(c.one_chain)} ns")
    if buffer.two_states:
        fast, slow = next(iter(buffer.two_states.values()))
        out.append(f"two states K {ranges_text(buffer.two_states, ',')}: {ns_text(fast)} / "
                   f"{ns_text(slow)} ns, faster used")
    if buffer.unsteady:
        lower, upper = next(iter(buffer.unsteady.values()))
        out.append(f"unsteady K {ranges_text(buffer.unsteady, ',')}: half the samples "
                   f"{ns_text(lower)} to {ns_text(upper)} ns, median used")
    if buffer.slower_than_history:
        out.append(f"slower than recent runs K {ranges_text(buffer.slower_than_history, ',')}")
    for walk, why in buffer.line_flags.items():
        out.append(f"{CEILING_NAMES[walk]} {' and '.join(FLAG_TEXTS[name] for name in why)}")
    return out


def series_summary(series, quick, thresholds):
    """The series' line per size and its notes, then its levels; quick: of the quick map,
    whose levels are mlp-map's; thresholds: the document's."""
    at = f", {series.condition}" if series.condition else ""
    out = ["", f"{series.kernel} kernel, {series.pages} pages{at}:",
           f"{'size':>9}  {'latency ns':>10}  {'at K':>4}  {'one chain':>9}  "
           f"{'peak in flight':>14}  {'peak K':>6}  {'knee K':>6}  {'GB/s':>7}  "
           f"{'flagged K':<16}  {'core-limited K':<14}  notes",
           *(size_line(buffer) for buffer in series.sizes)]
    reasons = [why for buffer in series.sizes for why in buffer.flags.values()]
    reported = [buffer for buffer in series.sizes if buffer.large_page_fraction is not None]
    if series.pages != "4k" and reported:
        least = min(reported, key=lambda buffer: buffer.large_page_fraction)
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
    if any(buffer.still_rising for buffer in series.sizes):
        out.append(f"still rising: the peak at the largest K that counts, more than "
                   f"{thresholds.still_rising_gain * 100:.0f} % above the K before: where the "
                   f"core's parallelism runs out was not found")
    if any(buffer.core_limited for buffer in series.sizes):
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

