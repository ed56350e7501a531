"""Reading the machine map of an mlp-map document (mlp-map --machine, from version 9): its
"machine" member, every field checked, an error naming it otherwise."""

import json

from mlp_report.constants import (CACHE_GROUP_SOURCES, MACHINE_FLAGS, MACHINE_LIMITS,
                                  MACHINE_MIXES, MACHINE_PAGES)
from mlp_report.formatting import short
from mlp_report.json_fields import NUMBER, json_field, json_list, of_kind
from mlp_report.machine_model import (CacheGroups, Eviction, LoadedPoint, MachineMap,
                                      MachineVerdict, MixCurve, OneCorePoint, ScalingPoint)
from mlp_report.model import InputError

# Each record's fields and their kinds, the figures among them nullable: any may be
# unmeasured.
ONE_CORE = (("chains", int), ("latency_ns", NUMBER), ("bytes_per_s", NUMBER))
SCALING = (("cpus", int), ("streaming_bytes_per_s", NUMBER), ("chains_bytes_per_s", NUMBER),
           ("least_cpu_share", NUMBER), ("most_cpu_share", NUMBER), ("steal_fraction", NUMBER))
POINT = (("delay", int), ("load_bytes_per_s", NUMBER), ("machine_bytes_per_s", NUMBER),
         ("latency_ns", NUMBER), ("one_chain_ns", NUMBER))
MIX = (("reads", int), ("writes", int), ("saturation_bytes_per_s", NUMBER),
       ("idle_latency_ns", NUMBER), ("latency_at_half_ns", NUMBER),
       ("latency_at_90_percent_ns", NUMBER), ("reads_in_flight", NUMBER),
       ("steal_fraction", NUMBER))
EVICTION = (("buffer_bytes", int), ("alone_ns", NUMBER), ("loaded_ns", NUMBER),
            ("evicted", bool))
NOT_NULL = {"chains", "cpus", "reads", "writes", "buffer_bytes"}


def fields(name, obj, where, kinds):
    """{field: obj[field]} of each (field, kind) of kinds, checked."""
    return {field: json_field(name, obj, field, where, kind, nullable=field not in NOT_NULL)
            for field, kind in kinds}


def entries(name, obj, field, where):
    """[(where, entry)] of the list obj[field]."""
    return [(f"{where}.{field}[{n}]", entry)
            for n, entry in enumerate(json_field(name, obj, field, where, list))]


def choice(name, obj, field, where, choices):
    """obj[field], checked to be one of the names of choices."""
    value = json_field(name, obj, field, where, str)
    if value not in choices:
        raise InputError(f"{name}: field '{where}.{field}' is {short(json.dumps(value))}, "
                         f"expected " + ", ".join(f'"{c}"' for c in choices))
    return value


def flags(name, obj, where):
    """The flags of an entry, each checked to be one mlp-map writes."""
    found = json_list(name, obj, "flags", where, str)
    for n, flag in enumerate(found):
        if flag not in MACHINE_FLAGS:
            raise InputError(f"{name}: field '{where}.flags[{n}]' is {short(json.dumps(flag))}, "
                             f"expected " + ", ".join(f'"{f}"' for f in MACHINE_FLAGS))
    return found


def json_machine(name, machine):
    """The MachineMap of a document's "machine" object."""
    where = "machine"
    cpus = json_list(name, machine, "cpus", where, int)
    scaling = [ScalingPoint(**fields(name, entry, at, SCALING), flags=flags(name, entry, at))
               for at, entry in entries(name, machine, "scaling", where)]
    for n, (before, entry) in enumerate(zip(scaling, scaling[1:]), 1):
        if entry.cpus <= before.cpus:
            raise InputError(f"{name}: machine.scaling[{n}]: field 'cpus' is {entry.cpus}, "
                             f"expected more than the entry before's {before.cpus}")
    verdict = json_field(name, machine, "verdict", where, dict, nullable=True)
    judged = f"{where}.verdict"
    return MachineMap(
        cpus=cpus, measuring_cpu=json_field(name, machine, "measuring_cpu", where, int),
        buffer_bytes=json_field(name, machine, "buffer_bytes", where, int),
        pages=choice(name, machine, "pages", where, MACHINE_PAGES),
        knee_chains=json_field(name, machine, "knee_chains", where, int, nullable=True),
        one_core=[OneCorePoint(**fields(name, entry, at, ONE_CORE))
                  for at, entry in entries(name, machine, "one_core", where)],
        scaling=scaling,
        saturation_cpus=json_field(name, machine, "saturation_cpus", where, int, nullable=True),
        verdict=None if verdict is None else MachineVerdict(
            limit=choice(name, verdict, "limit", judged, MACHINE_LIMITS),
            cpus=json_field(name, verdict, "cpus", judged, int, nullable=True),
            chains_share=json_field(name, verdict, "chains_share", judged, NUMBER,
                                    nullable=True)),
        loaded_latency=[json_mix(name, at, entry)
                        for at, entry in entries(name, machine, "loaded_latency", where)],
        core_to_core_ns=json_matrix(name, machine, cpus),
        cache_groups=[json_cache_groups(name, at, entry, cpus)
                      for at, entry in entries(name, machine, "cache_groups", where)])


def json_mix(name, where, mix):
    """The MixCurve of an entry of loaded_latency."""
    return MixCurve(mix=choice(name, mix, "mix", where, MACHINE_MIXES),
                    points=[LoadedPoint(**fields(name, point, at, POINT))
                            for at, point in entries(name, mix, "points", where)],
                    **fields(name, mix, where, MIX), flags=flags(name, mix, where))


def json_matrix(name, machine, cpus):
    """The core-to-core handoffs: a row and a column per CPU of the run, a number or null
    each; [] where no pair was measured."""
    where = "machine.core_to_core_ns"
    rows = json_field(name, machine, "core_to_core_ns", "machine", list)
    if rows and len(rows) != len(cpus):
        raise InputError(f"{name}: field '{where}' has {len(rows)} rows, expected one per CPU "
                         f"of field 'machine.cpus' ({len(cpus)})")
    for i, row in enumerate(rows):
        if not isinstance(row, list) or len(row) != len(cpus):
            raise InputError(f"{name}: field '{where}[{i}]' is {short(json.dumps(row))}, "
                             f"expected a list of {len(cpus)} numbers or nulls")
        for j, value in enumerate(row):
            if value is not None and not of_kind(value, NUMBER):
                raise InputError(f"{name}: field '{where}[{i}][{j}]' is "
                                 f"{short(json.dumps(value))}, expected a number or null")
    return rows


def json_cache_groups(name, where, entry, cpus):
    """A CacheGroups of an entry of cache_groups, its CPUs checked to be the run's."""
    source = choice(name, entry, "from", where, CACHE_GROUP_SOURCES)
    groups = json_field(name, entry, "groups", where, list)
    for n, group in enumerate(groups):
        if not isinstance(group, list):
            raise InputError(f"{name}: field '{where}.groups[{n}]' is "
                             f"{short(json.dumps(group))}, expected a list of CPUs")
        for m, cpu in enumerate(group):
            if not of_kind(cpu, int) or cpu not in cpus:
                raise InputError(f"{name}: field '{where}.groups[{n}][{m}]' is "
                                 f"{short(json.dumps(cpu))}, expected a CPU of field "
                                 f"'machine.cpus'")
    if source == "handoffs":
        return CacheGroups(source=source, groups=groups,
                           below_ns=json_field(name, entry, "below_ns", where, NUMBER,
                                               nullable=True),
                           unsteady_pairs=json_field(name, entry, "unsteady_pairs", where, int))
    eviction = json_field(name, entry, "eviction", where, dict, nullable=True)
    return CacheGroups(source=source, groups=groups,
                       level=json_field(name, entry, "level", where, str),
                       size_bytes=json_field(name, entry, "size_bytes", where, int,
                                             nullable=True),
                       handoffs_agree=json_field(name, entry, "handoffs_agree", where, bool,
                                                 nullable=True),
                       eviction=None if eviction is None else Eviction(
                           **fields(name, eviction, f"{where}.eviction", EVICTION)))
