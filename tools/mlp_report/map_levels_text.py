"""A map series' levels as its summary gives them: their figures side by side and
mlp-map's verdicts on what limits the chains."""

from mlp_report.constants import CEILING_NAMES, STEEP, STEP_RISE, WRITE_WALKS
from mlp_report.formatting import figure, size_text

# How each write ceiling writes every line of the buffer.
WRITE_TEXTS = {"writes": "plain stores in address order",
               "non-temporal writes": "non-temporal stores in address order",
               "line writes": "one 8-byte store a line in the chains' order, every address "
                              "known in advance"}


def levels_text(series, quick):
    if not series.levels:
        return ["levels: too few sizes with a latency to find any", *size_verdicts(series)]
    measured = {c.walk for buffer in series.sizes for c in buffer.cells}
    writes = [walk for walk in WRITE_WALKS if walk in measured]
    written = "; GB/s of cache lines written by " + ", ".join(
        f"{walk} ({WRITE_TEXTS[walk]})" for walk in writes) if writes else ""
    streamed = " (the faster of the two streaming reads)" \
        if "prefetched streaming" in measured else ""
    headings = [f"{CEILING_NAMES[walk]} GB/s" for walk in writes]
    if quick:
        found = "mlp-map's, by the reported caches: one size a level leaves no steps to find " \
            "them by"
    elif series.levels_documented:
        found = f"mlp-map's; it ends where the latency's step after it is halfway, where a " \
            f"step (over {STEEP} times per doubling of the size, {STEP_RISE} times in all) " \
            f"bounds the same sizes"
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
    return [f"  {size_text(buffer.size_bytes)}: {buffer.stated.level or 'between levels'}, "
            f"{buffer.stated.verdict}" + (f": {buffer.stated.verdict_evidence}"
                                      if buffer.stated.verdict_evidence else "")
            for buffer in series.sizes if buffer.stated and buffer.stated.verdict]

