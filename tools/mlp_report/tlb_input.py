"""Reading the TLB map of an mlp-map document (from version 7): its "tlb" section, every
field checked, an error naming it otherwise."""

from mlp_report.json_fields import NUMBER, json_field, json_list
from mlp_report.model import InputError
from mlp_report.tlb_model import (ReportedTlb, TlbFlight, TlbLevel, TlbMap, TlbPages, TlbPoint,
                                  TlbWalk, WalksInFlight)

# Each record's fields and their kinds, in the order of its dataclass.
POINT = (("pages", int), ("span_bytes", int), ("spread_ns", NUMBER), ("control_ns", NUMBER),
         ("translation_ns", NUMBER), ("translation_cycles", NUMBER),
         ("spread_confirmed", bool), ("control_confirmed", bool))
LEVEL = (("level", int), ("reach_pages", int), ("reach_bytes", int), ("next_pages", int),
         ("cost_ns", NUMBER), ("cost_cycles", NUMBER), ("reported_entries", int),
         ("mismatch", bool))
WALK = (("pages", int), ("cost_ns", NUMBER), ("cost_cycles", NUMBER))
FLIGHT = (("k", int), ("ns_per_read", NUMBER), ("in_flight", NUMBER),
          ("control_ns_per_read", NUMBER), ("control_in_flight", NUMBER))
WALKS_IN_FLIGHT = (("pages", int), ("latency_ns", NUMBER), ("latency_k", int),
                   ("peak", NUMBER), ("peak_k", int), ("knee_k", int))
PAGES = (("page_size", str), ("page_bytes", int), ("large_page_fraction", NUMBER),
         ("control_page_size", str), ("control_line_stride_bytes", int),
         ("largest_pages", int))
REPORTED = (("level", int), ("page_size", str), ("entries", int), ("ways", int))
# The fields that may be null: a figure that does not count or cannot be worked out, the
# cycles where the clock is unknown, the entries where nothing is reported.
NULLABLE = {"spread_ns", "control_ns", "translation_ns", "translation_cycles", "cost_cycles",
            "reported_entries", "ns_per_read", "in_flight", "control_ns_per_read",
            "control_in_flight", "latency_ns", "latency_k", "peak", "peak_k", "knee_k",
            "large_page_fraction"}


def fields(name, obj, where, kinds):
    """{field: obj[field]} of each (field, kind) of kinds, checked."""
    return {field: json_field(name, obj, field, where, kind, nullable=field in NULLABLE)
            for field, kind in kinds}


def entries(name, obj, field, where):
    """[(where, entry)] of the list obj[field]."""
    return [(f"{where}.{field}[{n}]", entry)
            for n, entry in enumerate(json_field(name, obj, field, where, list))]


def json_tlb(name, tlb):
    """The TlbMap of a document's "tlb" object."""
    reported = json_field(name, tlb, "reported", "tlb", dict)
    return TlbMap(guest=json_field(name, tlb, "guest", "tlb", bool),
                  clock_hz=json_field(name, tlb, "clock_hz", "tlb", NUMBER, nullable=True),
                  reported_source=json_field(name, reported, "source", "tlb.reported", str),
                  reported=[ReportedTlb(**fields(name, entry, where, REPORTED))
                            for where, entry in entries(name, reported, "entries",
                                                        "tlb.reported")],
                  chains=json_list(name, tlb, "chains", "tlb", int),
                  pages=[json_tlb_pages(name, where, pages)
                         for where, pages in entries(name, tlb, "pages", "tlb")])


def json_tlb_pages(name, where, pages):
    """The TlbPages of an entry of tlb.pages, its grid's pages rising."""
    points = [TlbPoint(**fields(name, point, at, POINT))
              for at, point in entries(name, pages, "points", where)]
    for n, (before, point) in enumerate(zip(points, points[1:]), 1):
        if point.pages <= before.pages:
            raise InputError(f"{name}: {where}.points[{n}]: field 'pages' is {point.pages}, "
                             f"expected more than the point before's {before.pages}")
    walk = json_field(name, pages, "walk", where, dict, nullable=True)
    flight = json_field(name, pages, "walks_in_flight", where, dict, nullable=True)
    return TlbPages(**fields(name, pages, where, PAGES), points=points,
                    levels=[TlbLevel(**fields(name, level, at, LEVEL))
                            for at, level in entries(name, pages, "levels", where)],
                    walk=walk and TlbWalk(**fields(name, walk, f"{where}.walk", WALK)),
                    walks_in_flight=flight and json_walks_in_flight(
                        name, f"{where}.walks_in_flight", flight),
                    notes=json_list(name, pages, "notes", where, str))


def json_walks_in_flight(name, where, flight):
    return WalksInFlight(**fields(name, flight, where, WALKS_IN_FLIGHT),
                         curve=[TlbFlight(**fields(name, point, at, FLIGHT))
                                for at, point in entries(name, flight, "curve", where)])
