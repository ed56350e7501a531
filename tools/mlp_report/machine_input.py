"""Reading the machine map of an mlp-map document (mlp-map --machine, from version 9): its
"machine" member, every field checked, an error naming it otherwise."""

import json

from mlp_report.constants import (CACHE_GROUP_SOURCES, MACHINE_FLAGS, MACHINE_LIMITS,
                                  MACHINE_MIXES, MACHINE_PAGES)
from mlp_report.formatting import short
from mlp_report.json_fields import NUMBER, json_field, json_list, of_kind
from mlp_report.machine_model import (CacheGroups, Eviction, EvictionLoad, LoadedPoint,
                                      MachineMap, MachineVerdict, MixCurve, OneCorePoint,
                                      ScalingPoint)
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
LOAD = (("loaded_ns", NUMBER), ("evicted", bool))
NOT_NULL = {"chains", "cpus", "reads", "writes"}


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


def flags(name, obj, where, field="flags"):
    """The flags of an entry, each checked to be one mlp-map writes."""
    found = json_list(name, obj, field, where, str)
    for n, flag in enumerate(found):
        if flag not in MACHINE_FLAGS:
            raise InputError(f"{name}: field '{where}.{field}[{n}]' is "
                             f"{short(json.dumps(flag))}, expected "
                             + ", ".join(f'"{f}"' for f in MACHINE_FLAGS))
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
        large_page_fraction=json_field(name, machine, "large_page_fraction", where, NUMBER,
                                       nullable=True),
        knee_chains=json_field(name, machine, "knee_chains", where, int, nullable=True),
        one_core=[OneCorePoint(**fields(name, entry, at, ONE_CORE))
                  for at, entry in entries(name, machine, "one_core", where)],
        scaling=scaling,
        saturation_cpus=json_field(name, machine, "saturation_cpus", where, int, nullable=True),
        # mlp-map writes a verdict whose limit is null where the chains' share is unknown.
        verdict=None if verdict is None or verdict.get("limit", "") is None else MachineVerdict(
            limit=choice(name, verdict, "limit", judged, MACHINE_LIMITS),
            cpus=json_field(name, verdict, "cpus", judged, int, nullable=True),
            chains_share=json_field(name, verdict, "chains_share", judged, NUMBER,
                                    nullable=True)),
        loaded_latency=[json_mix(name, at, entry)
                        for at, entry in entries(name, machine, "loaded_latency", where)],
        core_to_core_ns=json_matrix(name, machine, cpus),
        core_to_core_steal_fraction=json_field(name, machine, "core_to_core_steal_fraction",
                                               where, NUMBER, nullable=True),
        core_to_core_flags=flags(name, machine, where, "core_to_core_flags"),
        cache_groups=[json_cache_groups(name, at, entry, cpus)
                      for at, entry in entries(name, machine, "cache_groups", where)],
        lost_runs=json_field(name, machine, "lost_runs", where, int))


def json_mix(name, where, mix):
    """The MixCurve of an entry of loaded_latency, its points checked to be in the order of
    the load: the idle point (delay null) first, then the delay falling."""
    points = [LoadedPoint(**fields(name, point, at, POINT))
              for at, point in entries(name, mix, "points", where)]
    for n, point in enumerate(points):
        before = points[n - 1].delay if n else None
        if (point.delay is None) != (n == 0) or (before is not None and point.delay >= before):
            wanted = "null: the idle point comes first" if n == 0 else \
                "a whole number" + (f" below the point before's {before}" if n > 1 else "")
            raise InputError(f"{name}: field '{where}.points[{n}].delay' is "
                             f"{json.dumps(point.delay)}, expected {wanted}")
    return MixCurve(mix=choice(name, mix, "mix", where, MACHINE_MIXES), points=points,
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
                           chained_pairs=json_field(name, entry, "chained_pairs", where, int),
                           unsteady_pairs=json_field(name, entry, "unsteady_pairs", where, int))
    sizes = json_list(name, entry, "sizes_bytes", where, int)
    if len(sizes) != len(groups):
        raise InputError(f"{name}: field '{where}.sizes_bytes' has {len(sizes)} sizes, "
                         f"expected one per group of field '{where}.groups' ({len(groups)})")
    eviction = json_field(name, entry, "eviction", where, dict, nullable=True)
    return CacheGroups(source=source, groups=groups,
                       level=json_field(name, entry, "level", where, str), sizes_bytes=sizes,
                       handoffs_agree=json_field(name, entry, "handoffs_agree", where, bool,
                                                 nullable=True),
                       eviction=None if eviction is None else json_eviction(
                           name, f"{where}.eviction", eviction, cpus))


def json_eviction(name, where, eviction, cpus):
    """The Eviction of a system's cache group: the buffer alone, then beside its sharers in
    the measuring CPU's group of handoffs and beside those outside it."""
    loads = {}
    for field in ("group", "others"):
        load = json_field(name, eviction, field, where, dict)
        at = f"{where}.{field}"
        sharers = json_list(name, load, "cpus", at, int)
        for n, cpu in enumerate(sharers):
            if cpu not in cpus:
                raise InputError(f"{name}: field '{at}.cpus[{n}]' is {cpu}, expected a CPU of "
                                 f"field 'machine.cpus'")
        loads[field] = EvictionLoad(cpus=sharers, **fields(name, load, at, LOAD))
    return Eviction(buffer_bytes=json_field(name, eviction, "buffer_bytes", where, int),
                    alone_ns=json_field(name, eviction, "alone_ns", where, NUMBER,
                                        nullable=True), **loads)
