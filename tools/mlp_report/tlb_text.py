"""The text of a TLB map: per page size its grid, each TLB level's reach beside the entries
the processor reports, the page walk's cost and the walks in flight, and what could not be
measured."""

from mlp_report.formatting import figure, size_text


def tlb_text(tlb, knee_share):
    """The TLB map's lines, after the document's head; knee_share: its settings'."""
    clock = (f"clock {tlb.clock_hz / 1e9:.2f} GHz (the measuring CPU's, read beside the runs): "
             f"the cycles at it" if tlb.clock_hz else "clock unknown: no cycles")
    out = ["TLB map: per page size one chain's time per read against the pages it touches, "
           "each read on a page of its own (spread) and the same reads packed onto few pages "
           "(packed, the control); the translation is spread - packed",
           guest_text(tlb.guest), clock, reported_text(tlb)]
    for pages in tlb.pages:
        out += ["", *tlb_pages_text(pages, knee_share)]
    if not tlb.pages:
        out.append("no page size measured")
    return out


def guest_text(guest):
    if guest:
        return ("a guest of a hypervisor: each walk may be two-dimensional, through the "
                "guest's page tables and the host's")
    return "not a guest: each walk reads the machine's own page tables"


def reported_text(tlb):
    """The data TLBs the processor reports, and where it says so."""
    if not tlb.reported:
        return "reported TLBs: the processor reports nothing"
    listed = ", ".join(f"L{entry.level} {entry.page_size} {entry.entries} entries "
                       + ("fully associative" if entry.ways == 0 else f"{entry.ways}-way")
                       for entry in tlb.reported)
    source = f" ({tlb.reported_source})" if tlb.reported_source else ""
    return f"reported TLBs{source}: {listed}"


def marked(value, confirmed, form):
    """A figure, with "*" where mlp-map did not confirm it."""
    return figure(value, form) + ("*" if value is not None and not confirmed else "")


def tlb_pages_text(pages, knee_share):
    """The lines of one page size."""
    fraction = "unknown" if pages.large_page_fraction is None else \
        f"{pages.large_page_fraction * 100:.0f} %"
    out = [f"{pages.page_size} pages (packed on {pages.control_page_size} pages, its lines "
           f"{pages.control_line_stride_bytes} bytes apart; of the spread chains' memory on "
           f"2 MiB pages: {fraction}):",
           f"  {'pages':>8}  {'span':>9}  {'spread ns':>9}  {'packed ns':>9}  "
           f"{'translation ns':>14}  {'cycles':>6}"]
    for p in pages.points:
        out.append(f"  {p.pages:>8}  {size_text(p.span_bytes):>9}  "
                   f"{marked(p.spread_ns, p.spread_confirmed, '.2f'):>9}  "
                   f"{marked(p.control_ns, p.control_confirmed, '.2f'):>9}  "
                   f"{figure(p.translation_ns, '.2f'):>14}  "
                   f"{figure(p.translation_cycles, '.1f'):>6}")
    if any(not (p.spread_confirmed and p.control_confirmed) for p in pages.points):
        out.append("  * unconfirmed by mlp-map")
    return out + levels_text(pages) + [walk_text(pages.walk),
                                       walks_in_flight_text(pages.walks_in_flight,
                                                            pages.notes, knee_share)] + \
        [f"  note: {note}" for note in pages.notes]


def levels_text(pages):
    """Each TLB level's reach beside the entries the processor reports for it."""
    if not pages.levels:
        return ["  TLB reach: none found"]
    out = ["  TLB reach (the last grid point before the translation's cost steps up) beside "
           "the entries reported, and the translation's cost up to it:",
           f"  {'level':<5}  {'reach pages':>11}  {'reach':>9}  {'reported entries':>16}  "
           f"{'cost ns':>7}  {'cycles':>6}  notes"]
    for level in pages.levels:
        if level.reported_entries is None:
            note = "the processor reports nothing"
        elif level.mismatch:
            note = (f"mismatch: the {level.reported_entries} entries reported lie more than a "
                    f"grid step from the reach")
        else:
            note = ""
        reported = "-" if level.reported_entries is None else level.reported_entries
        out.append(f"  {f'L{level.level}':<5}  {level.reach_pages:>11}  "
                   f"{size_text(level.reach_bytes):>9}  {reported:>16}  {level.cost_ns:>7.2f}  "
                   f"{figure(level.cost_cycles, '.1f'):>6}  {note}".rstrip())
    return out


def walk_text(walk):
    if walk is None:
        return "  page walk: not measured"
    return (f"  page walk: {walk.cost_ns:.2f} ns, {figure(walk.cost_cycles, '.1f')} cycles "
            f"where every read walks ({walk.pages} pages, the page tables in the caches)")


def walks_in_flight_text(flight, notes, knee_share):
    if flight is None:
        return "  walks in flight: not measured" + " (see the notes)" * bool(notes)
    control = [(f.control_in_flight, f.k) for f in flight.curve
               if f.control_in_flight is not None]
    packed = ""
    if control:
        most, k = max(control, key=lambda c: (c[0], -c[1]))
        packed = f"; packed, at most {most:.2f} at K = {k}"
    return (f"  walks in flight (K spread chains over {flight.pages} pages): peak "
            f"{figure(flight.peak, '.2f')} at K = {figure(flight.peak_k, 'd')}, knee K = "
            f"{figure(flight.knee_k, 'd')} (the fewest K reaching {knee_share * 100:.0f} % of "
            f"the peak); least latency {figure(flight.latency_ns, '.2f')} ns at K = "
            f"{figure(flight.latency_k, 'd')}{packed}")
