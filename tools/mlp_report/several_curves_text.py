"""The text of a map with several curves per buffer: its background load and CPUs, each
buffer's latency and peak at each load level, and the machine's total reads in flight."""

from mlp_report.formatting import figure, size_text
from mlp_report.several_curves import cpu_curves, loaded_latencies


def level_text(delay):
    return "none" if delay is None else str(delay)


def load_and_cpus_text(each):
    """Lines naming the background load and the CPUs measuring together, where either."""
    out = []
    load = each.document.load
    if load:
        cpus = ", ".join(map(str, load["cpus"]))
        out.append(f"background load: {load['kind']} of a {size_text(load['buffer_bytes'])} "
                   f"buffer on CPU{'s' * (len(load['cpus']) > 1)} {cpus}, at levels (the "
                   f"load's delay) {', '.join(map(level_text, load['delays']))}")
    elif each.loaded:   # a CSV: the levels its cells name
        levels = dict.fromkeys(s.load_delay for s in each.series)
        out.append(f"background load at levels (the load's delay) "
                   f"{', '.join(map(level_text, levels))}")
    if len(each.cpus) > 1:
        out.append(f"measured together on CPUs {', '.join(map(str, each.cpus))}: the "
                   f"machine's reads in flight are their sum at each K")
    return out


def loaded_latency_text(each):
    """Per buffer of a loaded map, its latency and peak at each load level; "n/a" for
    what a level has none of (the load's rate of a level not measured)."""
    out = []
    for buffer in loaded_latencies(each):
        at = f", CPU {buffer.cpu}" if len(each.cpus) > 1 else ""
        out += ["", f"loaded latency, {buffer.kernel} kernel, {buffer.pages} pages{at}, "
                    f"{size_text(buffer.size_bytes)}:",
                f"  {'load':>5}  {'load GB/s':>9}  {'latency ns':>10}  {'at K':>4}  "
                f"{'peak in flight':>14}  {'at K':>4}"]
        out += [f"  {level_text(sf.load_delay):>5}  {figure(sf.load_bytes_per_s, '.2f', 1e-9):>9}  "
                f"{figure(sf.curve.latency, '.2f', 1e9):>10}  "
                f"{figure(sf.curve.latency_k, 'd'):>4}  {figure(sf.curve.peak, '.2f'):>14}"
                f"  {figure(sf.curve.peak_k, 'd'):>4}" for sf in buffer.points]
    return out


def machine_text(each):
    """Per buffer measured on several CPUs together: each CPU's figures and the machine's
    total, the peak of the sum over the CPUs."""
    out = []
    for machine in each.machine_curves:
        at = f", load {level_text(machine.load_delay)}" if each.loaded else ""
        out += ["", f"together, {machine.kernel} kernel, {machine.pages} pages{at}, "
                    f"{size_text(machine.size_bytes)}:",
                f"  {'CPU':<7}  {'latency ns':>10}  {'at K':>4}  {'peak in flight':>14}  "
                f"{'at K':>4}"]
        out += [f"  {cpu:<7}  {figure(sf.curve.latency, '.2f', 1e9):>10}  "
                f"{figure(sf.curve.latency_k, 'd'):>4}  {figure(sf.curve.peak, '.2f'):>14}  "
                f"{figure(sf.curve.peak_k, 'd'):>4}" for cpu, sf in cpu_curves(each, machine)]
        out.append(f"  {'machine':<7}  {'':>10}  {'':>4}  {figure(machine.peak, '.2f'):>14}  "
                   f"{figure(machine.peak_k, 'd'):>4}")
    return out
