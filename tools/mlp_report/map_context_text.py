"""The head of a map's summary: what the quick map leaves out, the machine's clocks and
memory nodes, the settings its verdicts go by, its ceilings, its history and the machine's
level over the run."""

import statistics

from mlp_report.constants import CEILING_NAMES, SLACK
from mlp_report.formatting import ranges_text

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


