"""A machine map's figures for scripts: its CSV rows, a section after another."""

import dataclasses


def machine_rows(label, machine):
    """The rows of one machine map: "one core" per chain count, "scaling" per CPU count,
    "loaded latency" per point of each mix (the mix's figures repeated on each), "core to
    core" per pair of CPUs measured."""
    rows = [{"document": label, "section": "one core", **dataclasses.asdict(point)}
            for point in machine.one_core]
    rows += [{"document": label, "section": "scaling", **dataclasses.asdict(entry)}
             for entry in machine.scaling]
    for mix in machine.loaded_latency:
        figures = {key: value for key, value in dataclasses.asdict(mix).items()
                   if key != "points"}
        rows += [{"document": label, "section": "loaded latency", **figures,
                  **dataclasses.asdict(point)} for point in mix.points]
    rows += [{"document": label, "section": "core to core", "from_cpu": source,
              "to_cpu": target, "handoff_ns": value}
             for source, row in zip(machine.cpus, machine.core_to_core_ns)
             for target, value in zip(machine.cpus, row) if source != target]
    return rows
