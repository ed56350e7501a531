"""What mlp-map's JSON document says of its curves, levels and core clocks (from version 4),
each field checked."""

from mlp_report.constants import CEILING_FIELDS, LINE_WALKS, VERDICTS, WRITE_WALKS
from mlp_report.formatting import short
from mlp_report.json_fields import NUMBER, json_field, json_list, of_kind
from mlp_report.model import (CoreClock, DocumentCurve, InputError, MachineCurve, StatedCurve,
                              StatedLevel)

def json_writes(name, obj, where):
    """Write walk -> bytes per second of an entry of curves or levels (version 6): the fields
    it has that are not null."""
    given = {walk: json_field(name, obj, CEILING_FIELDS[walk], where, NUMBER, nullable=True)
             for walk in WRITE_WALKS if CEILING_FIELDS[walk] in obj}
    return {walk: value for walk, value in given.items() if value is not None}


def json_place(name, obj, where):
    """The kernel, pages, CPU and load level an entry of curves or levels is of."""
    return (json_field(name, obj, "kernel", where, str), json_field(name, obj, "pages", where, str),
            json_field(name, obj, "cpu", where, int, nullable=True) if "cpu" in obj else None,
            json_field(name, obj, "load_delay", where, int, nullable=True)
            if "load_delay" in obj else None)


def json_verdict(name, obj, where, field="verdict"):
    """(verdict, its evidence) of an entry of curves or levels, the verdict checked."""
    verdict = json_field(name, obj, field, where, str, nullable=True)
    if verdict is not None and verdict not in VERDICTS:
        raise InputError(f"{name}: field '{where}.{field}' is {short(verdict)}, expected "
                         + ", ".join(f'"{v}"' for v in VERDICTS) + " or null")
    return verdict, json_field(name, obj, "verdict_evidence", where, str, nullable=True)


def json_stated_curve(name, where, curve):
    """((kernel, pages, size, cpu, load level), StatedCurve) of an entry of curves."""
    kernel, pages, cpu, load_delay = json_place(name, curve, where)
    size = json_field(name, curve, "size_bytes", where, int)
    numbers = {field: json_field(name, curve, field, where, NUMBER, nullable=True)
               for field in ("latency_cycles", "one_chain_cycles", "independent_ns_per_read",
                             "independent_bytes_per_s", "streaming_bytes_per_s")}
    numbers |= {field: json_field(name, curve, field, where, NUMBER, nullable=True)
                for field in ("independent_lines_per_s", "streaming_lines_per_s")
                if field in curve}
    if "still_rising" in curve:
        numbers["still_rising"] = json_field(name, curve, "still_rising", where, bool)
    independent_ns = numbers.pop("independent_ns_per_read")
    return ((kernel, pages, size, cpu, load_delay),
            StatedCurve(level=json_field(name, curve, "level", where, str, nullable=True),
                        independent_per_read=independent_ns and independent_ns * 1e-9,
                        **numbers, **dict(zip(("verdict", "verdict_evidence"),
                                              json_verdict(name, curve, where))),
                        writes_bytes_per_s=json_writes(name, curve, where)))


def json_stated_level(name, where, level):
    """A StatedLevel of an entry of levels."""
    numbers = {field: json_field(name, level, field, where, NUMBER, nullable=True)
               for field in ("latency_ns", "latency_cycles", "peak_bytes_per_s",
                             "independent_bytes_per_s", "streaming_bytes_per_s")}
    latency_ns = numbers.pop("latency_ns")
    # The split of its sizes' verdicts, in documents written since mlp-map has said it.
    split = {field: json_field(name, level, field, where, int)
             for field in ("sizes_agreeing", "sizes_judged", "runner_up_sizes")
             if field in level}
    if "runner_up" in level:
        split["runner_up"] = json_verdict(name, level, where, "runner_up")[0]
    if "prefetched_streaming_bytes_per_s" in level:
        numbers["prefetched_streaming_bytes_per_s"] = json_field(
            name, level, "prefetched_streaming_bytes_per_s", where, NUMBER, nullable=True)
    if "sizes_still_rising" in level:
        split["sizes_still_rising"] = json_field(name, level, "sizes_still_rising", where, int)
    kernel, pages, cpu, load_delay = json_place(name, level, where)
    return StatedLevel(name=json_field(name, level, "name", where, str), kernel=kernel,
                       pages=pages, cpu=cpu, load_delay=load_delay,
                       sizes=json_list(name, level, "sizes", where, int),
                       latency=latency_ns and latency_ns * 1e-9, **numbers,
                       **dict(zip(("verdict", "verdict_evidence"),
                                  json_verdict(name, level, where))), **split,
                       writes_bytes_per_s=json_writes(name, level, where))


def json_core_clocks(name, whole, version):
    """The document's CoreClocks: before version 5 one object (or null), the first CPU's;
    from 5 a list of one a measuring CPU."""
    if "core_clock" not in whole:
        return []
    if version < 5:
        clock = json_field(name, whole, "core_clock", "", dict, nullable=True)
        return [json_core_clock(name, "core_clock", clock)] if clock else []
    return [json_core_clock(name, f"core_clock[{i}]", clock,
                            json_field(name, clock, "cpu", f"core_clock[{i}]", int))
            for i, clock in enumerate(json_field(name, whole, "core_clock", "", list))]


def json_core_clock(name, where, clock, cpu=None):
    hz, lower, upper = (json_field(name, clock, field, where, NUMBER, nullable=True)
                        for field in ("hz", "lower_quartile_hz", "upper_quartile_hz"))
    return CoreClock(hz=hz, lower_quartile_hz=lower, upper_quartile_hz=upper,
                     readings=json_field(name, clock, "readings", where, int),
                     trusted=json_field(name, clock, "trusted", where, bool),
                     why_not_trusted=json_field(name, clock, "why_not_trusted", where, str,
                                                nullable=True), cpu=cpu)




# The members of an entry of curves that give a buffer's figures: the member, its kind, the
# DocumentCurve field and the factor to its unit.
CURVE_MEMBERS = (("latency_ns", NUMBER, "latency", 1e-9), ("latency_k", int, "latency_k", None),
                 ("one_chain_ns", NUMBER, "one_chain", 1e-9),
                 ("lone_chain_slower", bool, "lone_chain_slower", None),
                 ("peak_reads_in_flight", NUMBER, "peak", None), ("peak_k", int, "peak_k", None),
                 ("knee_k", int, "knee_k", None), ("running_ns", NUMBER, "running", 1e-9),
                 ("running_differs", bool, "running_differs", None))


def json_document_curve(name, where, curve):
    """((kernel, pages, size, cpu, load level), DocumentCurve) of an entry of curves (from
    version 3): the figures it has, in the report's units."""
    kernel, pages, cpu, load_delay = json_place(name, curve, where)
    size = json_field(name, curve, "size_bytes", where, int)
    figures = {}
    for member, kind, field, factor in CURVE_MEMBERS:
        if member in curve:
            value = json_field(name, curve, member, where, kind, nullable=True)
            figures[field] = value * factor if factor and value is not None else value
    ceilings = {walk: json_field(name, curve, CEILING_FIELDS[walk], where, NUMBER, nullable=True)
                for walk in LINE_WALKS if CEILING_FIELDS[walk] in curve}
    return ((kernel, pages, size, cpu, load_delay),
            DocumentCurve(**figures, given=frozenset(figures), ceilings_bytes_per_s=ceilings))


def json_machine_curve(name, where, machine):
    """A MachineCurve of an entry of machine_curves: the reads in flight summed over the CPUs
    that measured together, per K."""
    kernel, pages, _, load_delay = json_place(name, machine, where)
    ks = json_list(name, machine, "k", where, int)
    flight = json_field(name, machine, "reads_in_flight", where, list)
    for n, value in enumerate(flight):
        if value is not None and not of_kind(value, NUMBER):
            raise InputError(f"{name}: field '{where}.reads_in_flight[{n}]' is "
                             f"{short(str(value))}, expected a number or null")
    if len(flight) != len(ks):
        raise InputError(f"{name}: {where}: fields 'k' and 'reads_in_flight' differ in length")
    return MachineCurve(kernel=kernel, pages=pages,
                        size_bytes=json_field(name, machine, "size_bytes", where, int),
                        load_delay=load_delay, cpus=json_list(name, machine, "cpus", where, int),
                        ks=ks, flight=flight,
                        peak=json_field(name, machine, "peak_reads_in_flight", where, NUMBER,
                                        nullable=True),
                        peak_k=json_field(name, machine, "peak_k", where, int, nullable=True))
