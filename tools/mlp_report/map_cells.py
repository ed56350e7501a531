"""The cells of mlp-map's documents: each read from the JSON document, and checked to be a
measurement, whichever form it was read from."""

import json
import math

from mlp_report.constants import CHAINS, CHASE_CHAINS, FLAG_TEXTS, UNSTEADY_RATIO, WALKS
from mlp_report.formatting import short
from mlp_report.json_fields import json_field, json_list
from mlp_report.model import Cell, InputError, States

def json_cell(name, where, cell, version, fractions, unsteady_ratio=UNSTEADY_RATIO):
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
        if "flags" in cell:
            values["flags"] = json_flags(name, where, cell)
        if cell.get("states") is not None:
            values["states"] = json_states(name, f"{where}.states",
                                           json_field(name, cell, "states", where, dict))
    for field, kind in optional:
        if field in cell:
            values[field] = json_field(name, cell, field, where, kind,
                                       nullable=field not in ("slower_than_history", "cpu",
                                                              "unsteady"))
    values.setdefault("unsteady", quartiles_apart(values, unsteady_ratio))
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


def json_flags(name, where, cell):
    """Why a cell does not count, as its document says, each a word the report knows."""
    flags = json_list(name, cell, "flags", where, str)
    if unknown := unknown_flag(flags):
        n, flag = unknown
        raise InputError(f"{name}: field '{where}.flags[{n}]' is {short(json.dumps(flag))}, "
                         f"expected one of {', '.join(FLAG_TEXTS)}")
    return tuple(flags)


def unknown_flag(flags):
    """The place and word of the first of a cell's flags the report does not know, or None.
    Refused, not passed over: it may be a reason not to count that the report cannot say."""
    return next(((n, flag) for n, flag in enumerate(flags) if flag not in FLAG_TEXTS), None)


def json_states(name, where, states):
    """A cell's two states, their fields checked."""
    fast, slow, share = (json_field(name, states, field, where, (int, float))
                         for field in ("fast_s", "slow_s", "slow_share"))
    return checked_states(name, where, States(fast_s=fast, slow_s=slow, slow_share=share))


def checked_states(name, where, states):
    """The states, if the fast one is faster than the slow; raise InputError otherwise."""
    if not 0 < states.fast_s < states.slow_s:
        raise InputError(f"{name}: {where}: a fast state of {states.fast_s} s and a slow "
                         f"one of {states.slow_s} s, expected 0 < fast < slow")
    return states


def quartiles_apart(values, unsteady_ratio=UNSTEADY_RATIO):
    """Whether a cell's quartiles (in values, where given) lie UNSTEADY_RATIO apart or more:
    whether it is unsteady, where its document does not say."""
    lower, upper = values.get("lower_quartile_s"), values.get("upper_quartile_s")
    return lower is not None and upper is not None and 0 < lower and \
        upper >= lower * unsteady_ratio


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


