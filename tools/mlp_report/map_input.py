"""Reading mlp-map's documents: its JSON document or its CSV of cells; the JSON's head and
settings here, its cells, curves and levels and the CSV each in a file of its own."""

import json

from mlp_report.constants import MAP_SCHEMA, MAP_SCHEMA_VERSIONS, WRITE_WALKS
from mlp_report.formatting import short
from mlp_report.json_fields import NUMBER, json_field
from mlp_report.machine_input import json_machine
from mlp_report.map_cells import json_cell
from mlp_report.map_csv import parse_map_csv
from mlp_report.map_stated import (json_core_clocks, json_document_curve, json_machine_curve,
                                  json_stated_curve, json_stated_level)
from mlp_report.model import InputError, MapDocument, Thresholds, VectorForm
from mlp_report.tlb_input import json_tlb

# The thresholds a document's settings may give, as Thresholds names them.
THRESHOLD_FIELDS = ("knee_share", "lone_chain_tolerance", "running_tolerance",
                    "still_rising_gain", "unsteady_ratio")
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
    if not document.cells and document.tlb is None and document.machine is None:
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
    settings = whole.get("settings") or {}
    thresholds = json_thresholds(name, settings)
    cells = [json_cell(name, f"cells[{i}]", cell, version, fractions,
                       thresholds.unsteady_ratio)
             for i, cell in enumerate(json_field(name, whole, "cells", "", list))]
    head = {"file": file, "title": name, "context": context, "complete": complete,
            "stopped_by": stopped_by, "cells": cells, "load": json_load(name, settings),
            "thresholds": thresholds}
    # Version 2's curves were figured by an earlier rule (its latency one chain's): the
    # report figures them anew from the cells.
    if version < 3:
        return MapDocument(**head)
    head["document_curves"] = dict(json_document_curve(name, f"curves[{i}]", curve)
                                   for i, curve in enumerate(whole.get("curves") or []))
    if "machine_curves" in whole:
        head["machine_curves"] = [
            json_machine_curve(name, f"machine_curves[{i}]", machine)
            for i, machine in enumerate(json_field(name, whole, "machine_curves", "", list))]
    if version < 4:
        return MapDocument(**head)
    stated = dict(json_stated_curve(name, f"curves[{i}]", curve)
                  for i, curve in enumerate(whole.get("curves") or []))
    levels = json_field(name, whole, "levels", "", list, nullable=True) \
        if "levels" in whole else None
    shares = {field: json_field(name, settings, field, "settings", NUMBER, nullable=True)
              for field in ("ceiling_share", "page_walk_gain", "ceiling_pass_tolerance",
                            "still_rising_gain") if field in settings}
    # Null in every map but a TLB map's.
    tlb = json_field(name, whole, "tlb", "", dict, nullable=True) \
        if version >= 7 and "tlb" in whole else None
    # Only in the document of an `mlp-map --machine` run.
    machine = json_field(name, whole, "machine", "", dict, nullable=True) \
        if version >= 9 and "machine" in whole else None
    return MapDocument(**head, stated_curves=stated,
                       stated_levels=levels and [json_stated_level(name, f"levels[{i}]", level)
                                                 for i, level in enumerate(levels)],
                       core_clocks=json_core_clocks(name, whole, version), **shares,
                       vector_form=json_vector_form(name, context),
                       write_ceilings=json_write_ceilings(name, settings),
                       quick_samples=json_quick_samples(name, settings),
                       tlb=tlb and json_tlb(name, tlb),
                       machine=None if machine is None else json_machine(name, machine))


def json_thresholds(name, settings):
    """The Thresholds of the document's settings: each they give (from version 3), the
    package's own for the others."""
    given = {field: json_field(name, settings, field, "settings", NUMBER, nullable=True)
             for field in THRESHOLD_FIELDS if field in settings}
    return Thresholds(**{field: value for field, value in given.items() if value is not None})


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
    return VectorForm(**{field: json_field(name, form, field, where, kind)
                         for field, kind in (("name", str), ("bytes", int), ("widest", str),
                                             ("forced", bool))})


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


def json_load(name, settings):
    """The background load's settings (None without a load), their fields checked."""
    load = json_field(name, settings, "load", "settings", dict, nullable=True) \
        if "load" in settings else None
    if load is not None:
        for field, kind in (("kind", str), ("delays", list), ("cpus", list),
                            ("buffer_bytes", int)):
            json_field(name, load, field, "settings.load", kind)
    return load


