"""Several machine maps side by side: the run, the scaling's ends, the saturation and the
verdict, per read:write mix the loaded latency, and the spread of the core-to-core handoffs."""

from mlp_report.formatting import figure
from mlp_report.machine_map_text import percent
from mlp_report.text import side_by_side


def machine_comparison(maps):
    """The machine maps' figures side by side; None for fewer than two."""
    machines = [(mlp_map.label, mlp_map.document) for mlp_map in maps
                if mlp_map.document.machine]
    if len(machines) < 2:
        return None
    every = [document.machine for _, document in machines]
    last = [machine.scaling[-1] if machine.scaling else None for machine in every]
    rows = [("CPU model", [(document.context or {}).get("cpu_model") or "n/a"
                           for _, document in machines]),
            ("CPUs", [len(machine.cpus) for machine in every]),
            ("pages", [machine.pages for machine in every]),
            ("lost runs", [machine.lost_runs for machine in every]),
            ("knee K", [figure(machine.knee_chains, "d") for machine in every]),
            ("all CPUs: streaming GB/s", [figure(s and s.streaming_bytes_per_s, ".2f", 1e-9)
                                          for s in last]),
            ("all CPUs: chains GB/s", [figure(s and s.chains_bytes_per_s, ".2f", 1e-9)
                                       for s in last]),
            ("saturation CPUs", [figure(machine.saturation_cpus, "d") if machine.saturation_cpus
                                 else "none" for machine in every]),
            ("verdict", [machine.verdict.limit if machine.verdict else "n/a"
                         for machine in every]),
            ("verdict CPUs", [figure(machine.verdict and machine.verdict.cpus, "d")
                              for machine in every]),
            ("chains / streaming", [percent(machine.verdict and machine.verdict.chains_share,
                                            ".0f") for machine in every])]
    mixes = list(dict.fromkeys(m.mix for machine in every for m in machine.loaded_latency))
    for mix in mixes:
        found = [next((m for m in machine.loaded_latency if m.mix == mix), None)
                 for machine in every]
        rows += [(f"{mix}: {what}", [figure(m and getattr(m, field), form, scale)
                                     for m in found])
                 for what, field, form, scale in (
                     ("idle ns", "idle_latency_ns", ".2f", 1),
                     ("saturation GB/s", "saturation_bytes_per_s", ".2f", 1e-9),
                     ("ns at 50 %", "latency_at_half_ns", ".2f", 1),
                     ("ns at 90 %", "latency_at_90_percent_ns", ".2f", 1),
                     ("reads in flight", "reads_in_flight", ".1f", 1))]
    rows.append(("core-to-core ns: least - most", [handoff_spread(machine)
                                                    for machine in every]))
    return "\n".join([f"comparison of {len(machines)} machine maps",
                      *side_by_side([label for label, _ in machines], rows)])


def handoff_spread(machine):
    times = [value for row in machine.core_to_core_ns for value in row if value is not None]
    return f"{min(times):.0f} - {max(times):.0f}" if times else "n/a"
