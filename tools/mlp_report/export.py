"""The figures for scripts: CSV (a row per run and K, or per map cell) and JSON."""

import csv
import io
import json

from mlp_report.constants import CSV_COLUMNS, MAP_CURVE_COLUMNS, MAP_FIGURE_COLUMNS
from mlp_report.formatting import ranges, ranges_text
from mlp_report.several_curves import several_curves


def rounded(value):
    """Six significant digits: what the printed seconds can carry."""
    return None if value is None else float(f"{value:.6g}")


def curve_records(curve):
    """A curve's summary figures as plain values (None: not computable)."""
    whole = None if curve.reads_per_s is None else round(curve.reads_per_s)
    return {"latency_ns": rounded(curve.latency and curve.latency * 1e9),
            "peak_reads_in_flight": rounded(curve.peak), "peak_k": curve.peak_k,
            "knee_k": curve.knee_k, "reads_per_s": whole,
            "bytes_per_s": None if whole is None else whole * curve.line_bytes}


def records(run):
    """The run's summary and its per-K figures as plain values (None: not computable)."""
    table, curve = run.table, run.curve
    head = {"run": run.label, "file": table.file, "buffer_mb": table.mb, "steps": run.steps,
            **curve_records(curve), "line_bytes": curve.line_bytes}
    chains = [{"k": k, "seconds": text, "ns_per_read": rounded(per_read * 1e9),
               "reads_in_flight": rounded(flight), "disturbed": k in curve.disturbed}
              for k, (text, per_read, flight)
              in enumerate(zip(table.texts, curve.per_read, curve.flight), 1)]
    return head, chains


def csv_text(runs, maps):
    """The runs' rows, or else the maps': their columns differ, so one text holds one
    kind (the caller refuses both)."""
    return table_csv_text(runs) if runs else map_csv_text(maps)


def csv_rows_text(columns, rows):
    """CSV of rows (dicts of plain values), None written empty."""
    stream = io.StringIO()
    out = csv.DictWriter(stream, columns, lineterminator="\n")
    out.writeheader()
    for row in rows:
        out.writerow({key: "" if value is None else value for key, value in row.items()})
    return stream.getvalue()


def table_csv_text(runs):
    """One row per run and K, with the run's summary repeated on each row."""
    rows = []
    for run in runs:
        head, chains = records(run)
        head["disturbed_ranges"] = ranges_text(run.curve.disturbed)
        rows += [{**head, **chain, "disturbed": int(chain["disturbed"])} for chain in chains]
    return csv_rows_text(CSV_COLUMNS, rows)


def map_csv_text(maps):
    """One row per map cell, with its curve's summary repeated on each row; where a map
    measured its buffers at load levels or on several CPUs, with the curve's CPU, load
    level and load rate after them (only then, so the columns of other maps stay as
    they were)."""
    rows = []
    for each in maps:
        cells = {(c.kernel, c.pages, c.size_bytes, c.cpu, c.load_delay, c.k): c
                 for c in each.document.cells}
        for series in each.series:
            for sf in series.sizes:
                curve = sf.curve
                figures = curve_records(curve)
                del figures["reads_per_s"]      # bytes_per_s says it with the line size
                head = {"document": each.label, "kernel": series.kernel,
                        "pages": series.pages, "size_bytes": sf.size_bytes, **figures}
                if any(map(several_curves, maps)):
                    head |= curve_place(sf)
                measured = dict(zip(curve.ks, zip(curve.per_read, curve.flight)))
                for k in sorted([*curve.ks, *sf.unmeasured]):
                    cell = cells[(series.kernel, series.pages, sf.size_bytes, series.cpu,
                                  series.load_delay, k)]
                    per_read, flight = measured.get(k, (None, None))
                    rows.append({**head, "k": k, "steps": cell.steps, "best_s": cell.best_s,
                                 "ns_per_read": rounded(per_read and per_read * 1e9),
                                 "reads_in_flight": rounded(flight),
                                 "counts": int(k not in sf.flags),
                                 "flags": ";".join(sf.flags.get(k, [])),
                                 "core_limited": None if cell.core_limited is None
                                 else int(cell.core_limited)})
    extra = MAP_CURVE_COLUMNS if any(map(several_curves, maps)) else []
    return csv_rows_text(MAP_FIGURE_COLUMNS + extra, rows)


def curve_place(sf):
    """The CPU and load level of a map's curve, and the load's rate over it."""
    return {"cpu": sf.cpu, "load_delay": sf.load_delay,
            "load_bytes_per_s": rounded(sf.load_bytes_per_s)}


def json_text(runs, maps):
    """The runs' figures, and the maps' where there are any."""
    whole = []
    for run in runs:
        head, chains = records(run)
        head["disturbed_ranges"] = [list(r) for r in ranges(run.curve.disturbed)]
        for chain in chains:
            chain["seconds"] = float(chain["seconds"])
        whole.append({**head, "chains": chains})
    found = {"maps": [map_records(each) for each in maps]} if maps else {}
    return json.dumps({"runs": whole, **found}, indent=1) + "\n"


def map_records(each):
    """The map's per-size figures and levels as plain values, for JSON."""
    def ns(seconds):
        return rounded(seconds and seconds * 1e9)

    several = several_curves(each)
    series = []
    for s in each.series:
        sizes = [{"size_bytes": sf.size_bytes, "latency_ns": ns(sf.curve.latency),
                  "peak_reads_in_flight": rounded(sf.curve.peak), "peak_k": sf.curve.peak_k,
                  "knee_k": sf.curve.knee_k,
                  "reads_per_s": sf.curve.reads_per_s and round(sf.curve.reads_per_s),
                  "flagged_k": sorted(sf.flags), "core_limited_k": sf.core_limited,
                  "large_page_fraction": sf.large_page_fraction,
                  "cells": [{"k": k, "steps": steps, "ns_per_read": ns(per_read),
                             "reads_in_flight": rounded(flight), "flags": sf.flags.get(k, [])}
                            for k, steps, per_read, flight in zip(
                                sf.curve.ks, sf.curve.steps, sf.curve.per_read,
                                sf.curve.flight)],
                  **(curve_place(sf) if several else {})} for sf in s.sizes]
        levels = [{"name": lv.name, "first_size_bytes": lv.sizes[0],
                   "last_size_bytes": lv.sizes[-1], "latency_ns": ns(lv.latency),
                   "peak_reads_in_flight": rounded(lv.peak), "ends_near_bytes": lv.ends_near,
                   "reported_size_bytes": lv.reported and lv.reported["size_bytes"]}
                  for lv in s.levels]
        place = {"cpu": s.cpu, "load_delay": s.load_delay} if several else {}
        series.append({"name": s.name, "kernel": s.kernel, "pages": s.pages, **place,
                       "sizes": sizes, "levels": levels, "remarks": s.remarks})
    rounds = each.rounds and [
        {"round": r.number, "start_s": rounded(r.start_s), "end_s": rounded(r.end_s),
         "median_ratio": rounded(r.ratio)} for r in each.rounds]
    machine = {"machine_curves": [
        {"kernel": m.kernel, "pages": m.pages, "size_bytes": m.size_bytes,
         "load_delay": m.load_delay, "cpus": m.cpus, "k": m.ks,
         "reads_in_flight": [rounded(f) for f in m.flight],
         "peak_reads_in_flight": rounded(m.peak), "peak_k": m.peak_k}
        for m in each.machine_curves]} if several else {}
    return {"file": each.document.file, "label": each.label, "series": series,
            "rounds": rounds, **machine}
