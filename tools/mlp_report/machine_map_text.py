"""The text of a machine map (mlp-map --machine): the run, one core's curve, the scaling over
the CPUs with its saturation and verdict, per read/write mix the loaded latency, the
core-to-core handoffs and the cache groups."""

from mlp_report.constants import STOLEN_ABOVE, VERDICT_CHAINS_SHARE
from mlp_report.formatting import figure, ranges_text, size_text


def machine_map_text(machine):
    """The machine map's lines, after the document's head."""
    cpus = ", ".join(map(str, machine.cpus))
    out = [f"machine map (mlp-map --machine): CPU{'s' * (len(machine.cpus) > 1)} {cpus} (CPU "
           f"{machine.measuring_cpu} measuring the latency), each with its own "
           f"{size_text(machine.buffer_bytes)} buffer on {pages_text(machine)}"]
    if machine.lost_runs:
        out.append(f"lost runs: {machine.lost_runs} timed run{'s' * (machine.lost_runs != 1)} "
                   f"lost the CPU to other work in every try: their figures are slower than "
                   f"the memory's")
    out += ["", *one_core_text(machine), "", *scaling_text(machine), "",
            *loaded_latency_text(machine), "", *core_to_core_text(machine), "",
            *cache_groups_text(machine)]
    return out


def pages_text(machine):
    """"2m pages (98 % of CPU 0's buffer on large pages)": how much of it the system gave."""
    if machine.pages != "2m" or machine.large_page_fraction is None:
        return f"{machine.pages} pages"
    return (f"2m pages ({percent(machine.large_page_fraction, '.0f')} of CPU "
            f"{machine.measuring_cpu}'s buffer on large pages)")


def percent(share, form=".1f"):
    return figure(share, form, 100) + " %" * (share is not None)


def flags_text(entry_flags, steal_fraction):
    """"stolen 3.1 %" of an entry flagged stolen, else ""."""
    if "stolen" not in entry_flags:
        return ""
    return "stolen" + (f" {steal_fraction * 100:.1f} %" if steal_fraction is not None else "")


def stolen_note(flag_lists):
    if not any("stolen" in found for found in flag_lists):
        return []
    return [f"  stolen: the hypervisor took more than {STOLEN_ABOVE * 100:.0f} % of the CPUs' "
            f"time while it was measured"]


def one_core_text(machine):
    knee = "not found" if machine.knee_chains is None else f"K = {machine.knee_chains} chains"
    if not machine.one_core:
        return [f"one core on main memory: not measured; knee {knee}"]
    return [f"one core on main memory, K chains (the knee read from it: {knee}):",
            f"  {'chains':>6}  {'latency ns':>10}  {'GB/s':>7}",
            *(f"  {p.chains:>6}  {figure(p.latency_ns, '.2f'):>10}  "
              f"{figure(p.bytes_per_s, '.2f', 1e-9):>7}" for p in machine.one_core)]


def scaling_text(machine):
    out = ["scaling (so many CPUs at once, each on its own buffer: all streaming, then all "
           "running chains; the shares: each CPU's streaming over the shared interval as a "
           "fraction of the total, the least and the most):",
           f"  {'CPUs':>4}  {'streaming GB/s':>14}  {'chains GB/s':>11}  {'least share':>11}  "
           f"{'most share':>10}  flags"]
    out += [f"  {s.cpus:>4}  {figure(s.streaming_bytes_per_s, '.2f', 1e-9):>14}  "
            f"{figure(s.chains_bytes_per_s, '.2f', 1e-9):>11}  {percent(s.least_cpu_share):>11}"
            f"  {percent(s.most_cpu_share):>10}  {flags_text(s.flags, s.steal_fraction)}".rstrip()
            for s in machine.scaling]
    if not machine.scaling:
        out.append("  not measured")
    out += stolen_note(s.flags for s in machine.scaling)
    return out + [saturation_text(machine), verdict_text(machine.verdict)]


def saturation_text(machine):
    if machine.saturation_cpus is not None:
        return f"saturation: the streaming stops growing at {machine.saturation_cpus} CPUs"
    most = machine.scaling[-1].cpus if machine.scaling else len(machine.cpus)
    if most < 2:
        return "saturation: n/a: one CPU, nothing to grow over"
    return f"saturation: none: the streaming still grows at all {most} CPUs"


def verdict_text(verdict):
    if verdict is None:
        return "verdict: none"
    share = f"{VERDICT_CHAINS_SHARE * 100:.0f} %"
    reached = "no number of CPUs has chains reaching " + share if verdict.cpus is None else \
        f"the chains of {verdict.cpus} CPU{'s' * (verdict.cpus != 1)} reach {share}"
    return (f"verdict: {verdict.limit}: {reached} of the all-CPU streaming; all CPUs' chains "
            f"move {percent(verdict.chains_share, '.0f')} of it")


def loaded_latency_text(machine):
    knee = "the knee's" if machine.knee_chains is None else f"K = {machine.knee_chains}"
    out = [f"loaded latency (one chain of CPU {machine.measuring_cpu} beside the other CPUs' "
           f"load, per read:write mix; the machine's GB/s the load's and {knee} chains' own; "
           f"reads in flight at saturation by Little's law):",
           f"  {'mix':<5}  {'idle ns':>7}  {'saturation GB/s':>15}  {'ns at 50 %':>10}  "
           f"{'ns at 90 %':>10}  {'reads in flight':>15}  {'points':>6}  flags"]
    out += [f"  {m.mix:<5}  {figure(m.idle_latency_ns, '.2f'):>7}  "
            f"{figure(m.saturation_bytes_per_s, '.2f', 1e-9):>15}  "
            f"{figure(m.latency_at_half_ns, '.2f'):>10}  "
            f"{figure(m.latency_at_90_percent_ns, '.2f'):>10}  "
            f"{figure(m.reads_in_flight, '.1f'):>15}  {len(m.points):>6}  "
            f"{flags_text(m.flags, m.steal_fraction)}".rstrip() for m in machine.loaded_latency]
    if not machine.loaded_latency:
        out.append("  not measured")
    return out + stolen_note(m.flags for m in machine.loaded_latency)


def core_to_core_text(machine):
    """The handoffs as a matrix of whole ns, "-" on the diagonal."""
    matrix = machine.core_to_core_ns
    if not matrix:
        return ["core-to-core handoffs: " + ("none: one CPU, no pair"
                                             if len(machine.cpus) < 2 else "not measured")]
    cells = [["-" if i == j else figure(value, ".0f") for j, value in enumerate(row)]
             for i, row in enumerate(matrix)]
    width = max(3, *(len(str(cpu)) for cpu in machine.cpus),
                *(len(cell) for row in cells for cell in row))
    head = "from \\ to"
    stolen = flags_text(machine.core_to_core_flags, machine.core_to_core_steal_fraction)
    out = [f"core-to-core handoffs (ns, from the row's CPU to the column's{'; ' * bool(stolen)}"
           f"{stolen}):",
           f"  {head:>9}" + "".join(f"  {cpu:>{width}}" for cpu in machine.cpus)]
    out += [f"  {cpu:>9}" + "".join(f"  {cell:>{width}}" for cell in row)
            for cpu, row in zip(machine.cpus, cells)]
    return out + stolen_note([machine.core_to_core_flags])


def groups_text(groups):
    return " ".join("{" + ranges_text(group, ",") + "}" for group in groups) or "none"


def cache_groups_text(machine):
    if not machine.cache_groups:
        return ["cache groups: none"]
    out = ["cache groups (CPUs that share a cache: by the handoffs between them, and as the "
           "system reports it):"]
    for g in machine.cache_groups:
        if g.source == "handoffs":
            below = figure(g.below_ns, ".0f")
            pairs = f"{g.unsteady_pairs} pair{'s' * (g.unsteady_pairs != 1)} unsteady"
            if g.chained_pairs:
                pairs += (f", {g.chained_pairs} pair{'s' * (g.chained_pairs != 1)} grouped "
                          f"only through others")
            out.append(f"  handoffs below {below} ns: {groups_text(g.groups)} ({pairs})")
            continue
        agree = {True: "the handoffs' groups agree", False: "the handoffs' groups disagree",
                 None: "no handoffs to hold it against"}[g.handoffs_agree]
        out.append(f"  {system_groups_text(g)}; {agree}; " + eviction_text(machine, g.eviction))
        out += eviction_loads_text(machine, g.eviction)
    return out


def system_groups_text(g):
    """"L3 32 MiB (the system's): {0-5}"; each group's size after it where they differ."""
    sizes = set(g.sizes_bytes)
    if len(sizes) <= 1:
        size = "".join(f" {size_text(size)}" for size in sizes if size)
        return f"{g.level}{size} (the system's): {groups_text(g.groups)}"
    each = ", ".join("{" + ranges_text(group, ",") + "} " +
                     (size_text(size) if size else "size not reported")
                     for group, size in zip(g.groups, g.sizes_bytes))
    return f"{g.level} (the system's): {each}"


def eviction_text(machine, eviction):
    if eviction is None:
        return "eviction not checked"
    return (f"eviction of a {size_text(eviction.buffer_bytes)} buffer from it, one chain of CPU "
            f"{machine.measuring_cpu} {figure(eviction.alone_ns, '.2f')} ns a line alone:")


# What each load's verdict says: the others' tests the system's claim that they share it.
GROUP_VERDICTS = {True: "evicted", False: "kept", None: "n/a"}
OTHERS_VERDICTS = {True: "evicted: they share it, as the system says",
                   False: "kept: they do not share it, whatever the system says", None: "n/a"}


def eviction_loads_text(machine, eviction):
    if eviction is None:
        return []
    cpu = machine.measuring_cpu
    out = []
    for load, whose, verdicts in (
            (eviction.group, f"in CPU {cpu}'s group of handoffs", GROUP_VERDICTS),
            (eviction.others, "outside it", OTHERS_VERDICTS)):
        if not load.cpus:
            out.append(f"    no sharer {whose}")
            continue
        sharers = f"CPU{'s' * (len(load.cpus) > 1)} {ranges_text(sorted(load.cpus), ',')}"
        out.append(f"    {figure(load.loaded_ns, '.2f')} ns while {sharers} (the sharers "
                   f"{whose}) stream: {verdicts[load.evicted]}")
    return out
