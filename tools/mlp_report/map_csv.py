"""mlp-map's CSV of cells, and the curves' figures its rows repeat."""

import csv
import io

from mlp_report.constants import (CEILING_FIELDS, FLAG_TEXTS, MAP_CSV_NEEDED,
                                  MAP_CSV_NEEDED_BEFORE_3, VERDICTS, WRITE_WALKS)
from mlp_report.formatting import short
from mlp_report.map_cells import checked_cell, checked_states, quartiles_apart, unknown_flag
from mlp_report.model import Cell, InputError, MapDocument, StatedCurve, States, VectorForm

def parse_map_csv(data, name, file):
    """mlp-map's CSV of cells: version 3 where it has the column time_s, else older (with
    best_s, read as the cell's figure)."""
    try:
        text = data.decode("utf-8")
    except UnicodeDecodeError as e:
        raise InputError(f"{name}: not UTF-8 text at byte {e.start}")
    reader = csv.DictReader(io.StringIO(text, newline=""))
    header = reader.fieldnames or []
    older = "time_s" not in header
    for column in MAP_CSV_NEEDED_BEFORE_3 if older else MAP_CSV_NEEDED:
        if column not in header:
            since_3 = " (or 'time_s', from version 3 on)" if column == "best_s" else ""
            raise InputError(f"{name}: line 1: column '{column}' missing from the "
                             f"header{since_3}")
    figure = "best_s" if older else "time_s"
    cells, stated, forms = [], {}, set()
    for row in reader:
        where = f"line {reader.line_num}"
        if None in row or None in row.values():
            fewer_or_more = "more" if None in row else "fewer"
            raise InputError(f"{name}: {where}: {fewer_or_more} fields than the header's "
                             f"{len(header)}")
        values = {"kernel": row["kernel"], "pages": row["pages"],
                  "confirmed": csv_value(name, where, row, "confirmed", flag),
                  "time_s": csv_value(name, where, row, figure, float, nullable=True)}
        for field in ("size_bytes", "k", "steps"):
            values[field] = csv_value(name, where, row, field, int)
        if not older:
            values["walk"] = row["walk"]
            if "flags" in row:
                values["flags"] = csv_flags(name, where, row)
        for field, convert in (("large_page_fraction", float), ("slower_than_history", flag),
                               ("core_limited", flag), ("reference_runs", int), ("cpu", int),
                               ("load_delay", int), ("load_bytes_per_s", float),
                               ("samples", int), ("fastest_s", float), ("median_s", float),
                               ("lower_quartile_s", float), ("upper_quartile_s", float)):
            if field in row:
                values[field] = csv_value(name, where, row, field, convert,
                                          nullable=field not in ("slower_than_history", "cpu"))
        if "samples" in values:
            values["sample_count"] = values.pop("samples")
        values["unsteady"] = quartiles_apart(values)
        values["states"] = csv_states(name, where, row)
        cells.append(checked_cell(name, where, Cell(**values), figure))
        if any(field in row for field in CSV_STATED):
            # Each of a curve's rows repeats its figures: the first row's are taken.
            key = tuple(values.get(field) for field in ("kernel", "pages", "size_bytes",
                                                         "cpu", "load_delay"))
            stated.setdefault(key, csv_stated_curve(name, where, row))
        if row.get("vector_form", "").strip():
            forms.add(row["vector_form"].strip())
    if len(forms) > 1:
        raise InputError(f"{name}: column 'vector_form' names more than one form: "
                         + ", ".join(sorted(forms)))
    form = forms.pop() if forms else None
    return MapDocument(file=file, title=name, context=None, complete=None, stopped_by=None,
                       cells=cells, stated_curves=stated,
                       vector_form=form and VectorForm(name=form, bytes=None, widest=None,
                                                       forced=None))


# The curve's figures that a CSV repeats on each of its rows from version 4 on (the lines a
# second and write ceilings from version 6, whether it still rises from version 8).
CSV_NUMBERS = ("latency_cycles", "independent_bytes_per_s", "streaming_bytes_per_s",
               "independent_lines_per_s", "streaming_lines_per_s")
CSV_STATED = ("level", "verdict", "still_rising", *CSV_NUMBERS,
              *(CEILING_FIELDS[w] for w in WRITE_WALKS))


def csv_stated_curve(name, where, row):
    """The StatedCurve of a CSV row's curve: the figures it carries (not the cycles of one
    chain, the independent reads' time per line nor the verdict's evidence)."""
    numbers = {field: csv_value(name, where, row, field, float, nullable=True)
               if field in row else None for field in CSV_NUMBERS}
    writes = {walk: csv_value(name, where, row, CEILING_FIELDS[walk], float, nullable=True)
              for walk in WRITE_WALKS if CEILING_FIELDS[walk] in row}
    level, verdict = ((row.get(field) or "").strip() or None for field in ("level", "verdict"))
    if verdict is not None and verdict not in VERDICTS:
        raise InputError(f"{name}: {where}: field 'verdict' is {short(verdict)}, expected "
                         + ", ".join(f'"{v}"' for v in VERDICTS) + " or empty")
    # Empty where the curve has no peak.
    still_rising = csv_value(name, where, row, "still_rising", flag, nullable=True) \
        if "still_rising" in row else None
    return StatedCurve(level=level, one_chain_cycles=None, independent_per_read=None,
                       verdict=verdict, verdict_evidence=None, **numbers,
                       writes_bytes_per_s={walk: value for walk, value in writes.items()
                                           if value is not None}, still_rising=still_rising)


def csv_flags(name, where, row):
    """Why a row's cell does not count, as mlp-map says it: its words apart by ";"."""
    text = row["flags"].strip()
    flags = text.split(";") if text else []
    if unknown := unknown_flag(flags):
        raise InputError(f"{name}: {where}: field 'flags' has {short(unknown[1])}, expected "
                         f"words of {', '.join(FLAG_TEXTS)} apart by ';'")
    return tuple(flags)


def csv_states(name, where, row):
    """A row's two states (fast_state_s, slow_state_s, slow_state_share), None where its
    cell has none."""
    fast, slow = (csv_value(name, where, row, field, float, nullable=True) if field in row
                  else None for field in ("fast_state_s", "slow_state_s"))
    if fast is None and slow is None:
        return None
    if fast is None or slow is None:
        raise InputError(f"{name}: {where}: fields 'fast_state_s' and 'slow_state_s': one "
                         f"without the other")
    share = csv_value(name, where, row, "slow_state_share", float, nullable=True) \
        if "slow_state_share" in row else None
    return checked_states(name, where, States(fast_s=fast, slow_s=slow, slow_share=share))


def flag(text):
    if text not in ("0", "1"):
        raise ValueError(text)
    return text == "1"


def csv_value(name, where, row, field, convert, nullable=False):
    text = row[field].strip()
    if not text and nullable:
        return None
    try:
        return convert(text)
    except ValueError:
        raise InputError(f"{name}: {where}: field '{field}' is {short(text)}, "
                         f"expected {'0 or 1' if convert is flag else 'a number'}")
