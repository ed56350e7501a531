"""Reading mlp-map's documents: its JSON document or its CSV of cells."""

import csv
import io
import json
import math

from mlp_report.constants import (CHAINS, CONFIRM_TOLERANCE, MAP_CSV_NEEDED, MAP_SCHEMA,
                                  MAP_SCHEMA_VERSIONS)
from mlp_report.formatting import short
from mlp_report.model import Cell, InputError, MapDocument


def is_map_csv(data):
    first = data.lstrip()[:200].split(b"\n", 1)[0]
    return first.startswith(b"kernel,")


def is_map_json(data):
    return data.lstrip().startswith(b"{")


def parse_map(data, name, file):
    """The map document in data; raise InputError otherwise."""
    document = (parse_map_csv if is_map_csv(data) else parse_map_json)(data, name, file)
    if not document.cells:
        raise InputError(f"{name}: no cells: the document holds no measurement")
    return document


def json_field(name, obj, key, where, kinds, nullable=False):
    """obj[key], checked to be of one of kinds; raise InputError naming the field."""
    path = f"{where}.{key}" if where else key
    if not isinstance(obj, dict) or key not in obj:
        raise InputError(f"{name}: field '{path}' missing")
    value = obj[key]
    if value is None and nullable:
        return None
    number = kinds in (int, float, (int, float))
    if not isinstance(value, kinds) or (number and isinstance(value, bool)):
        expected = {str: "text", int: "a whole number", bool: "true or false", list: "a list",
                    dict: "an object"}.get(kinds, "a number")
        raise InputError(f"{name}: field '{path}' is {short(json.dumps(value))}, "
                         f"expected {expected}{' or null' if nullable else ''}")
    return value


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
        raise InputError(f"{name}: field 'schema_version' is {version}: this mlp-report "
                         f"reads versions {' and '.join(map(str, MAP_SCHEMA_VERSIONS))}")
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
    tolerance = CONFIRM_TOLERANCE
    if "confirm_tolerance" in settings:
        tolerance = json_field(name, settings, "confirm_tolerance", "settings", (int, float))
    load = json_load(name, settings)
    return MapDocument(file, name, context, complete, stopped_by, cells, tolerance, load)


def json_load(name, settings):
    """The background load's settings (None without a load), their fields checked."""
    load = json_field(name, settings, "load", "settings", dict, nullable=True) \
        if "load" in settings else None
    if load is not None:
        for field, kind in (("kind", str), ("delays", list), ("cpus", list),
                            ("buffer_bytes", int)):
            json_field(name, load, field, "settings.load", kind)
    return load


def json_numbers(name, obj, field, where, kind):
    """obj[field], checked to be a list of numbers (whole numbers for kind int)."""
    values = json_field(name, obj, field, where, list)
    for n, value in enumerate(values):
        if not isinstance(value, kind) or isinstance(value, bool):
            raise InputError(f"{name}: field '{where}.{field}[{n}]' is "
                             f"{short(json.dumps(value))}, expected "
                             f"{'a whole number' if kind is int else 'a number'}")
    return values


def json_cell(name, where, cell, version, fractions):
    """One cell of a JSON document, with its buffer's large page fraction from
    fractions[(kernel, pages, size)]; raise InputError naming a wrong field."""
    values = {field: json_field(name, cell, field, where, kind, nullable=field == "best_s")
              for field, kind in (("kernel", str), ("pages", str), ("size_bytes", int),
                                  ("k", int), ("steps", int), ("best_s", (int, float)),
                                  ("confirmed", bool))}
    for field, kind in (("slower_than_history", bool), ("reference_runs", int),
                        ("core_limited", bool), ("cpu", int), ("load_delay", int),
                        ("load_bytes_per_s", (int, float))):
        if field in cell:
            values[field] = json_field(name, cell, field, where, kind,
                                       nullable=field not in ("slower_than_history", "cpu"))
    values["large_page_fraction"] = fractions.get(
        (values["kernel"], values["pages"], values["size_bytes"], values.get("cpu")))
    if version >= 2:
        for field, kind in (("samples_s", (int, float)), ("sample_rounds", int),
                            ("sample_times_s", (int, float))):
            values[field] = json_numbers(name, cell, field, where, kind)
        if not len(values["samples_s"]) == len(values["sample_rounds"]) == \
                len(values["sample_times_s"]):
            raise InputError(f"{name}: {where}: fields 'samples_s', 'sample_rounds' and "
                             f"'sample_times_s' differ in length")
    if "sample_load_bytes_per_s" in cell:
        rates = json_numbers(name, cell, "sample_load_bytes_per_s", where, (int, float))
        # Empty without a load; else one rate per sample.
        if rates and len(rates) != len(values.get("samples_s") or []):
            raise InputError(f"{name}: {where}: fields 'sample_load_bytes_per_s' and "
                             f"'samples_s' differ in length")
        values["sample_load_bytes_per_s"] = rates
    return checked_cell(name, where, Cell(**values))


def checked_cell(name, where, cell):
    """The cell, if its figures can be a measurement; raise InputError otherwise."""
    for field, low, high in (("size_bytes", 1, None), ("k", 1, CHAINS), ("steps", 1, None)):
        value = getattr(cell, field)
        if value < low or (high is not None and value > high):
            bounds = f"from {low} to {high}" if high else f"at least {low}"
            raise InputError(f"{name}: {where}: field '{field}' is {value}, expected {bounds}")
    if cell.best_s is not None and not (math.isfinite(cell.best_s) and cell.best_s > 0):
        raise InputError(f"{name}: {where}: field 'best_s' is {cell.best_s}, "
                         f"expected a time above 0 or null")
    return cell


def parse_map_csv(data, name, file):
    try:
        text = data.decode("utf-8")
    except UnicodeDecodeError as e:
        raise InputError(f"{name}: not UTF-8 text at byte {e.start}")
    reader = csv.DictReader(io.StringIO(text, newline=""))
    header = reader.fieldnames or []
    for column in MAP_CSV_NEEDED:
        if column not in header:
            raise InputError(f"{name}: line 1: column '{column}' missing from the header")
    cells = []
    for row in reader:
        where = f"line {reader.line_num}"
        if None in row or None in row.values():
            fewer_or_more = "more" if None in row else "fewer"
            raise InputError(f"{name}: {where}: {fewer_or_more} fields than the header's "
                             f"{len(header)}")
        values = {"kernel": row["kernel"], "pages": row["pages"],
                  "confirmed": csv_value(name, where, row, "confirmed", flag)}
        for field in ("size_bytes", "k", "steps"):
            values[field] = csv_value(name, where, row, field, int)
        values["best_s"] = csv_value(name, where, row, "best_s", float, nullable=True)
        if "large_page_fraction" in row:
            values["large_page_fraction"] = csv_value(name, where, row, "large_page_fraction",
                                                      float, nullable=True)
        for field, convert in (("slower_than_history", flag), ("core_limited", flag),
                               ("reference_runs", int), ("cpu", int), ("load_delay", int),
                               ("load_bytes_per_s", float)):
            if field in row:
                values[field] = csv_value(name, where, row, field, convert,
                                          nullable=field not in ("slower_than_history", "cpu"))
        cells.append(checked_cell(name, where, Cell(**values)))
    return MapDocument(file, name, None, None, None, cells)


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
