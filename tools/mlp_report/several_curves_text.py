"""The text of a map with several curves per buffer: its background load and CPUs, each
buffer's latency and peak at each load level, and the machine's total reads in flight."""

from mlp_report.formatting import figure, size_text
from mlp_report.several_curves import cpu_curves, loaded_latencies


def level_text(delay):
    return "none" if delay is None else str(delay)


def load_and_cpus_text(mlp_map):
    """Lines naming the background load and the CPUs measuring together, where either."""
    out = []
    load = mlp_map.document.load
    if load:
        cpus = ", ".join(map(str, load["cpus"]))
        out.append(f"background load: {load['kind']} of a {size_text(load['buffer_bytes'])} "
                   f"buffer on CPU{'s' * (len(load['cpus']) > 1)} {cpus}, at levels (the "
                   f"load's delay) {', '.join(map(level_text, load['delays']))}")
    elif mlp_map.loaded:   # a CSV: the levels its cells name
        levels = dict.fromkeys(s.load_delay for s in mlp_map.series)
        out.append(f"background load at levels (the load's delay) "
                   f"{', '.join(map(level_text, levels))}")
    if len(mlp_map.cpus) > 1:
        out.append(f"measured together on CPUs {', '.join(map(str, mlp_map.cpus))}: the "
                   f"machine's reads in flight are their sum at each K")
    return out


def loaded_latency_text(mlp_map):
    """Per buffer of a loaded map, its latency and peak at each load level; "n/a" for
    what a level has none of (the load's rate of a level not measured)."""
    out = []
    for across_loads in loaded_latencies(mlp_map):
        at = f", CPU {across_loads.cpu}" if len(mlp_map.cpus) > 1 else ""
        out += ["", f"loaded latency, {across_loads.kernel} kernel, {across_loads.pages} "
                    f"pages{at}, {size_text(across_loads.size_bytes)}:",
                f"  {'load':>5}  {'load GB/s':>9}  {'latency ns':>10}  {'at K':>4}  "
                f"{'peak in flight':>14}  {'at K':>4}"]
        out += [f"  {level_text(buffer.load_delay):>5}  "
                f"{figure(buffer.load_bytes_per_s, '.2f', 1e-9):>9}  "
                f"{figure(buffer.curve.latency, '.2f', 1e9):>10}  "
                f"{figure(buffer.curve.latency_k, 'd'):>4}  {figure(buffer.curve.peak, '.2f'):>14}"
                f"  {figure(buffer.curve.peak_k, 'd'):>4}" for buffer in across_loads.points]
    return out


def machine_text(mlp_map):
    """Per buffer measured on several CPUs together: each CPU's figures and the machine's
    total, the peak of the sum over the CPUs."""
    out = []
    for machine in mlp_map.machine_curves:
        at = f", load {level_text(machine.load_delay)}" if mlp_map.loaded else ""
        out += ["", f"together, {machine.kernel} kernel, {machine.pages} pages{at}, "
                    f"{size_text(machine.size_bytes)}:",
                f"  {'CPU':<7}  {'latency ns':>10}  {'at K':>4}  {'peak in flight':>14}  "
                f"{'at K':>4}"]
        out += [f"  {cpu:<7}  {figure(buffer.curve.latency, '.2f', 1e9):>10}  "
                f"{figure(buffer.curve.latency_k, 'd'):>4}  "
                f"{figure(buffer.curve.peak, '.2f'):>14}  {figure(buffer.curve.peak_k, 'd'):>4}"
                for cpu, buffer in cpu_curves(mlp_map, machine)]
        out.append(f"  {'machine':<7}  {'':>10}  {'':>4}  {figure(machine.peak, '.2f'):>14}  "
                   f"{figure(machine.peak_k, 'd'):>4}")
    return out
