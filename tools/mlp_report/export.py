"""The figures for scripts: CSV (a row per run and K, per map cell, per point of a TLB map's
grid, or per figure of a machine map) and JSON."""

import csv
import dataclasses
import io
import json

from mlp_report.constants import (CEILING_FIELDS, CHAIN_WALKS, CSV_COLUMNS, MACHINE_COLUMNS,
                                  MAP_CEILING_COLUMNS, MAP_CURVE_COLUMNS, MAP_FIGURE_COLUMNS,
                                  TLB_COLUMNS, WRITE_WALKS)
from mlp_report.curves import cell_flags
from mlp_report.formatting import ranges, ranges_text
from mlp_report.levels import SPLIT_FIELDS
from mlp_report.machine_export import machine_rows
from mlp_report.several_curves import several_curves


def rounded(value):
    """Six significant digits: what the printed seconds can carry."""
    return None if value is None else float(f"{value:.6g}")


def ns(seconds):
    return rounded(seconds and seconds * 1e9)


def curve_records(curve):
    """A curve's summary figures as plain values (None: not computable), between which
    Little's law holds: latency_ns x 1e-9 x reads_per_s = peak_reads_in_flight."""
    whole = None if curve.reads_per_s is None else round(curve.reads_per_s)
    return {"latency_ns": ns(curve.latency), "latency_k": curve.latency_k,
            "one_chain_ns": ns(curve.one_chain), "lone_chain_slower": curve.lone_chain_slower,
            "peak_reads_in_flight": rounded(curve.peak), "peak_k": curve.peak_k,
            "knee_k": curve.knee_k, "reads_per_s": whole,
            "bytes_per_s": None if whole is None else whole * curve.line_bytes}


def records(run):
    """The run's summary and its per-K figures as plain values (None: not computable)."""
    table, curve = run.table, run.curve
    head = {"run": run.label, "file": table.file, "buffer_mb": table.mib, "steps": run.steps,
            **curve_records(curve), "line_bytes": curve.line_bytes}
    chains = [{"k": k, "seconds": text, "ns_per_read": ns(per_read),
               "reads_in_flight": rounded(flight), "disturbed": k in curve.disturbed}
              for k, (text, per_read, flight)
              in enumerate(zip(table.texts, curve.per_read, curve.flight), 1)]
    return head, chains


def csv_text(runs, maps):
    """The runs' rows, or else the maps', or else the machine maps', or else the TLB maps'
    grids: their columns differ, so one text holds one kind (the caller refuses more)."""
    if runs:
        return table_csv_text(runs)
    if any(mlp_map.series for mlp_map in maps):
        return map_csv_text(maps)
    if any(mlp_map.document.machine for mlp_map in maps):
        return csv_rows_text(MACHINE_COLUMNS, [
            row for mlp_map in maps if mlp_map.document.machine
            for row in machine_rows(mlp_map.label, mlp_map.document.machine)])
    return tlb_csv_text(maps)


def tlb_csv_text(maps):
    """One row per point of a TLB map's grid, a page size after another."""
    return csv_rows_text(TLB_COLUMNS, [
        {"document": mlp_map.label, "page_size": pages.page_size, **dataclasses.asdict(point)}
        for mlp_map in maps if mlp_map.document.tlb for pages in mlp_map.document.tlb.pages
        for point in pages.points])


def csv_field(value):
    """A plain value as a CSV field: None empty, true and false 1 and 0, a list of names
    joined by semicolons."""
    if value is None:
        return ""
    if isinstance(value, bool):
        return int(value)
    return ";".join(value) if isinstance(value, list) else value


def csv_rows_text(columns, rows):
    """CSV of rows (dicts of plain values)."""
    stream = io.StringIO()
    out = csv.DictWriter(stream, columns, lineterminator="\n")
    out.writeheader()
    for row in rows:
        out.writerow({key: csv_field(value) for key, value in row.items()})
    return stream.getvalue()


def table_csv_text(runs):
    """One row per run and K, with the run's summary repeated on each row."""
    rows = []
    for run in runs:
        head, chains = records(run)
        head["disturbed_ranges"] = ranges_text(run.curve.disturbed)
        rows += [{**head, **chain} for chain in chains]
    return csv_rows_text(CSV_COLUMNS, rows)


def map_csv_text(maps):
    """One row per map cell, with its curve's summary repeated on each row; where a map
    measured its buffers at load levels or on several CPUs, with the curve's CPU, load
    level and load rate after them, and where a map is of version 6, its curve's ceilings
    and its vector form last (only then, so the columns of other maps stay as they were)."""
    several = any(map(several_curves, maps))
    ceilings = any(map(of_version_6, maps))
    rows = []
    for mlp_map in maps:
        for series in mlp_map.series:
            for buffer in series.sizes:
                head = {"document": mlp_map.label, "kernel": series.kernel,
                        "pages": series.pages, "size_bytes": buffer.size_bytes,
                        **size_records(buffer), "line_bytes": buffer.curve.line_bytes}
                del head["reads_per_s"]     # bytes_per_s says it with the line size
                if several:
                    head |= curve_place(buffer)
                if ceilings:
                    head |= ceiling_records(buffer) | {"vector_form": vector_form_name(mlp_map)}
                for cell in buffer.cells:
                    row = {**head, **cell_records(buffer, cell)}
                    states = row.pop("states") or {}
                    rows.append({**row, "fast_state_s": states.get("fast_s"),
                                 "slow_state_s": states.get("slow_s")})
    return csv_rows_text(MAP_FIGURE_COLUMNS + (MAP_CURVE_COLUMNS if several else [])
                         + (MAP_CEILING_COLUMNS if ceilings else []), rows)


def of_version_6(mlp_map):
    """Whether the map is of version 6: it names its vector form or has a write ceiling."""
    return mlp_map.document.vector_form is not None or any(
        cell.walk in WRITE_WALKS for cell in mlp_map.document.cells)


def vector_form_name(mlp_map):
    form = mlp_map.document.vector_form
    return form and form.name


def size_records(buffer):
    """A map curve's summary figures as plain values: the curve's, whether it still rises at
    its peak (None without a peak), and its running walk."""
    return {**curve_records(buffer.curve), "still_rising": buffer.still_rising,
            "running_ns": ns(buffer.running), "running_differs": buffer.running_differs}


def cell_records(buffer, cell):
    """A map cell's figures as plain values: as the document gives them, its time per
    read (per line for the line reads), loaded latency, and its reads in flight in its
    curve (None for a cell of another walk than the warm one, or one that does not
    count)."""
    flight = dict(zip(buffer.curve.ks, buffer.curve.flight)) if cell.walk == "warm" else {}
    per_read = cell.per_read
    # The line reads' time is per line, no chain's wait: they have no loaded latency.
    chain = cell.walk in CHAIN_WALKS
    return {"k": cell.k, "walk": cell.walk, "steps": cell.steps, "time_s": cell.time_s,
            "ns_per_read": ns(per_read),
            "loaded_latency_ns": ns(per_read and cell.k * per_read) if chain else None,
            "reads_in_flight": rounded(flight.get(cell.k)), "counts": not cell_flags(cell),
            "flags": cell_flags(cell), "core_limited": cell.core_limited,
            "slower_than_history": cell.slower_than_history,
            "states": cell.states and dataclasses.asdict(cell.states),
            "lower_quartile_s": cell.lower_quartile_s,
            "upper_quartile_s": cell.upper_quartile_s}


def whole_number(value):
    return None if value is None else round(value)


def ceiling_records(buffer):
    """The bytes per second of a map curve's line reads and writes, where their cells count
    (None where not), its streaming ceiling (the faster of the two streaming reads), and the
    independent and streaming reads' lines per second."""
    def bytes_per_s(seconds_per_line):
        return whole_number(seconds_per_line and buffer.curve.line_bytes / seconds_per_line)

    per_line = buffer.per_line
    return {**{CEILING_FIELDS[walk]: bytes_per_s(per_line.get(walk)) for walk in CEILING_FIELDS},
            "streaming_ceiling_bytes_per_s": bytes_per_s(buffer.streaming_ceiling),
            **{f"{walk}_lines_per_s": whole_number(per_line.get(walk) and 1 / per_line[walk])
               for walk in ("independent", "streaming")}}


def stated_records(stated):
    """What the document says of a map curve (from version 4): its level, cycles and
    verdict; None each where it does not."""
    return {"level": stated and stated.level,
            "latency_cycles": stated and rounded(stated.latency_cycles),
            "one_chain_cycles": stated and rounded(stated.one_chain_cycles),
            "verdict": stated and stated.verdict,
            "verdict_evidence": stated and stated.verdict_evidence}


def curve_place(buffer):
    """The CPU and load level of a map's curve, and the load's rate over it."""
    return {"cpu": buffer.cpu, "load_delay": buffer.load_delay,
            "load_bytes_per_s": rounded(buffer.load_bytes_per_s)}


def json_text(runs, maps):
    """The runs' figures, and the maps' where there are any."""
    whole = []
    for run in runs:
        head, chains = records(run)
        head["disturbed_ranges"] = [list(r) for r in ranges(run.curve.disturbed)]
        for chain in chains:
            chain["seconds"] = float(chain["seconds"])
        whole.append({**head, "chains": chains})
    found = {"maps": [map_records(mlp_map) for mlp_map in maps]} if maps else {}
    return json.dumps({"runs": whole, **found}, indent=1) + "\n"


def map_records(mlp_map):
    """The map's per-size figures and levels as plain values, for JSON."""
    several = several_curves(mlp_map)
    series = []
    for s in mlp_map.series:
        sizes = [{"size_bytes": buffer.size_bytes, **size_records(buffer),
                  "line_bytes": buffer.curve.line_bytes, "flagged_k": sorted(buffer.flags),
                  "core_limited_k": buffer.core_limited,
                  "slower_than_history_k": buffer.slower_than_history,
                  "two_states_k": list(buffer.two_states), "unsteady_k": list(buffer.unsteady),
                  "large_page_fraction": buffer.large_page_fraction,
                  **ceiling_records(buffer), **stated_records(buffer.stated),
                  "cells": [cell_records(buffer, cell) for cell in buffer.cells],
                  **(curve_place(buffer) if several else {})} for buffer in s.sizes]
        levels = [{"name": lv.name, "first_size_bytes": lv.sizes[0],
                   "last_size_bytes": lv.sizes[-1], "latency_ns": ns(lv.latency),
                   "peak_reads_in_flight": rounded(lv.peak), "ends_near_bytes": lv.ends_near,
                   "reported_size_bytes": lv.reported and lv.reported["size_bytes"],
                   "latency_cycles": rounded(lv.latency_cycles),
                   **{field: whole_number(getattr(lv, field))
                      for field in ("peak_bytes_per_s", "independent_bytes_per_s",
                                    "streaming_bytes_per_s", "prefetched_streaming_bytes_per_s",
                                    "streaming_ceiling_bytes_per_s")},
                   **{CEILING_FIELDS[walk]: whole_number(lv.writes_bytes_per_s.get(walk))
                      for walk in WRITE_WALKS},
                   **{field: getattr(lv, field) for field in SPLIT_FIELDS},
                   "sizes_still_rising": lv.sizes_still_rising}
                  for lv in s.levels]
        place = {"cpu": s.cpu, "load_delay": s.load_delay} if several else {}
        series.append({"name": s.name, "kernel": s.kernel, "pages": s.pages, **place,
                       "sizes": sizes, "levels": levels, "remarks": s.remarks})
    rounds = mlp_map.rounds and [
        {"round": r.number, "start_s": rounded(r.start_s), "end_s": rounded(r.end_s),
         "median_ratio": rounded(r.ratio)} for r in mlp_map.rounds]
    machine = {"machine_curves": [
        {"kernel": m.kernel, "pages": m.pages, "size_bytes": m.size_bytes,
         "load_delay": m.load_delay, "cpus": m.cpus, "k": m.ks,
         "reads_in_flight": [rounded(f) for f in m.flight],
         "peak_reads_in_flight": rounded(m.peak), "peak_k": m.peak_k}
        for m in mlp_map.machine_curves]} if several else {}
    form = mlp_map.document.vector_form
    # A TLB map's figures as its document gives them (only there, so other maps' stay as
    # they were).
    tlb = {"tlb": dataclasses.asdict(mlp_map.document.tlb)} if mlp_map.document.tlb else {}
    # ... and a machine map's likewise.
    document_machine = mlp_map.document.machine
    machine_map = {"machine": dataclasses.asdict(document_machine)} if document_machine else {}
    return {"file": mlp_map.document.file, "label": mlp_map.label,
            "vector_form": form and dataclasses.asdict(form), "series": series,
            "rounds": rounds, **machine, **tlb, **machine_map}
