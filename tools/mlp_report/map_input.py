"""Reading mlp-map's documents: its JSON document or its CSV of cells."""

import csv
import io
import json
import math

from mlp_report.constants import (CEILING_FIELDS, CHAINS, CHASE_CHAINS, MAP_CSV_NEEDED,
                                  MAP_CSV_NEEDED_BEFORE_3, MAP_SCHEMA, MAP_SCHEMA_VERSIONS,
                                  UNSTEADY_RATIO, VERDICTS, WALKS, WRITE_WALKS)
from mlp_report.formatting import short
from mlp_report.json_fields import NUMBER, json_field, json_list
from mlp_report.model import (Cell, CoreClock, InputError, MapDocument, StatedCurve,
                              StatedLevel, States, VectorForm)
from mlp_report.tlb_input import json_tlb

# How the CSV of an `mlp-map --tlb` run begins.
TLB_CSV_START = b"page_size,layout,"


def is_map_csv(data):
    first = data.lstrip()[:200].split(b"\n", 1)[0]
    # A TLB map's CSV, told apart to be refused by name.
    return first.startswith((b"kernel,", TLB_CSV_START))


def is_map_json(data):
    return data.lstrip().startswith(b"{")


def parse_map(data, name, file):
    """The map document in data; raise InputError otherwise."""
    if data.lstrip().startswith(TLB_CSV_START):
        raise InputError(f"{name}: mlp-map's CSV of a TLB map, which holds its cells alone: "
                         f"give mlp-report the TLB map's JSON document (mlp-map --tlb --json)")
    document = (parse_map_csv if is_map_csv(data) else parse_map_json)(data, name, file)
    if not document.cells and document.tlb is None:
        raise InputError(f"{name}: no cells: the document holds no measurement")
    return document


def parse_map_json(data, name, file):
    try:
        whole = json.loads(data.decode("utf-8"))
    except UnicodeDecodeError as e:
        raise InputError(f"{name}: not UTF-8 text at byte {e.start}")
    except json.JSONDecodeError as e:
        cut = " (cut short?)" if e.pos >= len(data.rstrip()) else ""
        raise InputError(f"{name}: line {e.lineno} column {e.colno}: not valid JSON{cut}: "
                         f"{e.msg}")
    if json_field(name, whole, "schema", "", str) != MAP_SCHEMA:
        raise InputError(f"{name}: field 'schema' is {short(json.dumps(whole['schema']))}, "
                         f"expected \"{MAP_SCHEMA}\"")
    version = json_field(name, whole, "schema_version", "", int)
    if version not in MAP_SCHEMA_VERSIONS:
        *before, last = map(str, MAP_SCHEMA_VERSIONS)
        raise InputError(f"{name}: field 'schema_version' is {version}: this mlp-report "
                         f"reads versions {', '.join(before)} and {last}")
    complete = json_field(name, whole, "complete", "", bool)
    stopped_by = json_field(name, whole, "stopped_by", "", str, nullable=True)
    context = json_field(name, whole, "context", "", dict)
    for i, cache in enumerate(json_field(name, context, "caches", "context", list)):
        where = f"context.caches[{i}]"
        json_field(name, cache, "level", where, int)
        json_field(name, cache, "size_bytes", where, int, nullable=True)
    fractions = {}
    for i, buffer in enumerate(whole.get("buffers") or []):
        where = f"buffers[{i}]"
        key = tuple(json_field(name, buffer, field, where, kind)
                    for field, kind in (("kernel", str), ("pages", str), ("size_bytes", int)))
        cpu = json_field(name, buffer, "cpu", where, int) if "cpu" in buffer else None
        fractions[(*key, cpu)] = json_field(name, buffer, "large_page_fraction", where,
                                            (int, float), nullable=True)
    cells = [json_cell(name, f"cells[{i}]", cell, version, fractions)
             for i, cell in enumerate(json_field(name, whole, "cells", "", list))]
    settings = whole.get("settings") or {}
    load = json_load(name, settings)
    if version < 4:
        return MapDocument(file, name, context, complete, stopped_by, cells, load)
    stated = dict(json_stated_curve(name, f"curves[{i}]", curve)
                  for i, curve in enumerate(whole.get("curves") or []))
    levels = json_field(name, whole, "levels", "", list, nullable=True) \
        if "levels" in whole else None
    clocks = json_core_clocks(name, whole, version)
    shares = {field: json_field(name, settings, field, "settings", NUMBER, nullable=True)
              for field in ("ceiling_share", "page_walk_gain", "ceiling_pass_tolerance",
                            "still_rising_gain") if field in settings}
    # Null in every map but a TLB map's.
    tlb = json_field(name, whole, "tlb", "", dict, nullable=True) \
        if version >= 7 and "tlb" in whole else None
    return MapDocument(file, name, context, complete, stopped_by, cells, load, stated,
                       levels and [json_stated_level(name, f"levels[{i}]", level)
                                   for i, level in enumerate(levels)],
                       clocks, **shares, vector_form=json_vector_form(name, context),
                       write_ceilings=json_write_ceilings(name, settings),
                       quick_samples=json_quick_samples(name, settings),
                       tlb=tlb and json_tlb(name, tlb))


def json_quick_samples(name, settings):
    """The fixed number of samples of each cell of a quick map (version 8), which the
    settings give as the least a cell takes; None for any other map."""
    if "quick" not in settings or not json_field(name, settings, "quick", "settings", bool):
        return None
    return json_field(name, settings, "min_samples", "settings", int)


def json_vector_form(name, context):
    """The context's vector form (version 6), None where it has none."""
    form = json_field(name, context, "vector_form", "context", dict, nullable=True) \
        if "vector_form" in context else None
    if form is None:
        return None
    where = "context.vector_form"
    return VectorForm(*(json_field(name, form, field, where, kind)
                        for field, kind in (("name", str), ("bytes", int), ("widest", str),
                                            ("forced", bool))))


def json_write_ceilings(name, settings):
    """The write ceilings the settings name (version 6), checked; None where they name none."""
    if "writes" not in settings:
        return None
    walks = json_field(name, settings, "writes", "settings", list)
    for n, walk in enumerate(walks):
        if walk not in WRITE_WALKS:
            raise InputError(f"{name}: field 'settings.writes[{n}]' is {short(json.dumps(walk))}, "
                             f"expected " + ", ".join(f'"{w}"' for w in WRITE_WALKS))
    return walks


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
            StatedCurve(json_field(name, curve, "level", where, str, nullable=True),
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
    return StatedLevel(json_field(name, level, "name", where, str),
                       *json_place(name, level, where),
                       json_list(name, level, "sizes", where, int),
                       latency_ns and latency_ns * 1e-9, **numbers,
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
    return CoreClock(hz, lower, upper, json_field(name, clock, "readings", where, int),
                     json_field(name, clock, "trusted", where, bool),
                     json_field(name, clock, "why_not_trusted", where, str, nullable=True), cpu)


def json_load(name, settings):
    """The background load's settings (None without a load), their fields checked."""
    load = json_field(name, settings, "load", "settings", dict, nullable=True) \
        if "load" in settings else None
    if load is not None:
        for field, kind in (("kind", str), ("delays", list), ("cpus", list),
                            ("buffer_bytes", int)):
            json_field(name, load, field, "settings.load", kind)
    return load


def json_cell(name, where, cell, version, fractions):
    """One cell of a JSON document, with its buffer's large page fraction from
    fractions[(kernel, pages, size)]; raise InputError naming a wrong field. Its figure is
    time_s in version 3, best_s before."""
    figure = "time_s" if version >= 3 else "best_s"
    values = {field: json_field(name, cell, field, where, kind, nullable=field == figure)
              for field, kind in (("kernel", str), ("pages", str), ("size_bytes", int),
                                  ("k", int), ("steps", int), (figure, (int, float)),
                                  ("confirmed", bool))}
    values["time_s"] = values.pop(figure)
    optional = [("slower_than_history", bool), ("reference_runs", int), ("core_limited", bool),
                ("cpu", int), ("load_delay", int), ("load_bytes_per_s", (int, float))]
    if version >= 3:
        values["walk"] = json_field(name, cell, "walk", where, str)
        optional += [("fastest_s", (int, float)), ("median_s", (int, float)),
                     ("lower_quartile_s", (int, float)), ("upper_quartile_s", (int, float)),
                     ("unsteady", bool)]
        if cell.get("states") is not None:
            values["states"] = json_states(name, f"{where}.states",
                                           json_field(name, cell, "states", where, dict))
    for field, kind in optional:
        if field in cell:
            values[field] = json_field(name, cell, field, where, kind,
                                       nullable=field not in ("slower_than_history", "cpu",
                                                              "unsteady"))
    values.setdefault("unsteady", quartiles_apart(values))
    values["large_page_fraction"] = fractions.get(
        (values["kernel"], values["pages"], values["size_bytes"], values.get("cpu")))
    if version >= 2:
        for field, kind in (("samples_s", (int, float)), ("sample_rounds", int),
                            ("sample_times_s", (int, float))):
            values[field] = json_list(name, cell, field, where, kind)
        if not len(values["samples_s"]) == len(values["sample_rounds"]) == \
                len(values["sample_times_s"]):
            raise InputError(f"{name}: {where}: fields 'samples_s', 'sample_rounds' and "
                             f"'sample_times_s' differ in length")
    if "sample_load_bytes_per_s" in cell:
        rates = json_list(name, cell, "sample_load_bytes_per_s", where, (int, float))
        # Empty without a load; else one rate per sample.
        if rates and len(rates) != len(values.get("samples_s") or []):
            raise InputError(f"{name}: {where}: fields 'sample_load_bytes_per_s' and "
                             f"'samples_s' differ in length")
        values["sample_load_bytes_per_s"] = rates
    return checked_cell(name, where, Cell(**values), figure)


def json_states(name, where, states):
    """A cell's two states, their fields checked."""
    fast, slow, share = (json_field(name, states, field, where, (int, float))
                         for field in ("fast_s", "slow_s", "slow_share"))
    return checked_states(name, where, States(fast, slow, share))


def checked_states(name, where, states):
    """The states, if the fast one is faster than the slow; raise InputError otherwise."""
    if not 0 < states.fast_s < states.slow_s:
        raise InputError(f"{name}: {where}: a fast state of {states.fast_s} s and a slow "
                         f"one of {states.slow_s} s, expected 0 < fast < slow")
    return states


def quartiles_apart(values):
    """Whether a cell's quartiles (in values, where given) lie UNSTEADY_RATIO apart or more:
    whether it is unsteady, where its document does not say."""
    lower, upper = values.get("lower_quartile_s"), values.get("upper_quartile_s")
    return lower is not None and upper is not None and 0 < lower and \
        upper >= lower * UNSTEADY_RATIO


def checked_cell(name, where, cell, figure):
    """The cell, if its figures can be a measurement; raise InputError otherwise. figure:
    the field its time was read from."""
    most_chains = CHAINS if cell.kernel == "bytes" else CHASE_CHAINS
    for field, low, high in (("size_bytes", 1, None), ("k", 1, most_chains),
                             ("steps", 1, None)):
        value = getattr(cell, field)
        if value < low or (high is not None and value > high):
            bounds = f"from {low} to {high}" if high else f"at least {low}"
            of_kernel = f" for the {cell.kernel} kernel" if field == "k" else ""
            raise InputError(f"{name}: {where}: field '{field}' is {value}, expected "
                             f"{bounds}{of_kernel}")
    if cell.time_s is not None and not (math.isfinite(cell.time_s) and cell.time_s > 0):
        raise InputError(f"{name}: {where}: field '{figure}' is {cell.time_s}, "
                         f"expected a time above 0 or null")
    lower, upper = cell.lower_quartile_s, cell.upper_quartile_s
    if (lower is None) != (upper is None):
        raise InputError(f"{name}: {where}: fields 'lower_quartile_s' and 'upper_quartile_s': "
                         f"one without the other")
    if lower is not None and not 0 < lower <= upper:
        raise InputError(f"{name}: {where}: quartiles of {lower} s and {upper} s, expected "
                         f"0 < lower <= upper")
    if cell.walk not in WALKS:
        raise InputError(f"{name}: {where}: field 'walk' is {short(cell.walk)}, expected "
                         + " or ".join(f'"{walk}"' for walk in WALKS))
    if cell.walk != "warm" and cell.k != 1:
        article = "an" if cell.walk[0] in "aeiou" else "a"
        raise InputError(f"{name}: {where}: {article} {cell.walk} walk at K = {cell.k}: it is "
                         f"measured at K = 1 only")
    return cell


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
    return MapDocument(file, name, None, None, None, cells, stated_curves=stated,
                       vector_form=VectorForm(forms.pop(), None, None, None) if forms else None)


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
    return StatedCurve(level, one_chain_cycles=None, independent_per_read=None,
                       verdict=verdict, verdict_evidence=None, **numbers,
                       writes_bytes_per_s={walk: value for walk, value in writes.items()
                                           if value is not None}, still_rising=still_rising)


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
    return checked_states(name, where, States(fast, slow, share))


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
