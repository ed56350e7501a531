"""The machine maps' scaling: the streaming and the chains' GB/s against the CPUs running at
once, the spread of the CPUs' shares as a band, the saturation and the verdict's CPUs marked;
a line style per machine."""

import math

from matplotlib.lines import Line2D
from matplotlib.patches import Patch
from matplotlib.ticker import MaxNLocator

from mlp_report.constants import VERDICT_CHAINS_SHARE
from mlp_report.plots.common import machine_maps, machine_style, new_figure

STREAMING, CHAINS = "C0", "C1"
LINEAR = {"color": "grey", "linewidth": 0.8}
SATURATION = {"color": "black", "linewidth": 1}
VERDICT = {"marker": "*", "markersize": 13, "color": CHAINS, "markeredgecolor": "black"}


def gbps(values):
    return [math.nan if v is None else v / 1e9 for v in values]


def share_band(machine):
    """[(CPUs, low, high)] GB/s: the total were every CPU as the slowest, as the fastest
    (the CPUs x the least and the most share of the total)."""
    return [(s.cpus, s.streaming_bytes_per_s * s.cpus * s.least_cpu_share / 1e9,
             s.streaming_bytes_per_s * s.cpus * s.most_cpu_share / 1e9)
            for s in machine.scaling
            if None not in (s.streaming_bytes_per_s, s.least_cpu_share, s.most_cpu_share)]


def draw_machine_scaling(maps):
    """One axes: per machine the streaming and the chains of all its CPUs against their
    number, the band of the CPUs' shares, one CPU's streaming times the CPUs (grey), a
    vertical line at the saturation and a star where the chains reach the verdict's share."""
    machines = machine_maps(maps)
    fig = new_figure(figsize=(10, 6), layout="constrained")
    ax = fig.subplots()
    highest = 0
    for n, (_, machine) in enumerate(machines):
        line = machine_style(n)
        cpus = [s.cpus for s in machine.scaling]
        streaming = gbps(s.streaming_bytes_per_s for s in machine.scaling)
        chains = gbps(s.chains_bytes_per_s for s in machine.scaling)
        ax.plot(cpus, streaming, marker="o", color=STREAMING, linestyle=line)
        ax.plot(cpus, chains, marker="s", color=CHAINS, linestyle=line)
        band = share_band(machine)
        if band:
            ax.fill_between([c for c, _, _ in band], [low for _, low, _ in band],
                            [high for _, _, high in band], color=STREAMING, alpha=0.15,
                            linewidth=0)
        highest = max([highest, *(v for v in streaming + chains if not math.isnan(v)),
                       *(high for _, _, high in band)])
        first = machine.scaling[0].streaming_bytes_per_s if machine.scaling else None
        if first is not None and len(cpus) > 1:
            ax.plot(cpus, [c * first / 1e9 for c in cpus], linestyle=line, **LINEAR)
        if machine.saturation_cpus is not None:
            ax.axvline(machine.saturation_cpus, linestyle=line, **SATURATION)
        verdict = machine.verdict
        at = [s for s in machine.scaling if verdict and verdict.cpus is not None
              and s.cpus == verdict.cpus and s.chains_bytes_per_s is not None]
        if at:
            ax.plot([at[0].cpus], [at[0].chains_bytes_per_s / 1e9], linestyle="none",
                    **VERDICT)
    counts = sorted({s.cpus for _, machine in machines for s in machine.scaling})
    if 0 < len(counts) <= 16:
        ax.set_xticks(counts)   # the CPU counts measured, the last all of them
    else:
        ax.xaxis.set_major_locator(MaxNLocator(integer=True))
    # One CPU's streaming times the CPUs runs far above a machine that saturates.
    ax.set_ylim(0, highest * 1.3 or 1)
    ax.set_xlabel("CPUs at once, each on its own buffer")
    ax.set_ylabel("GB/s, all the CPUs together")
    ax.grid(True, alpha=0.3)
    ax.legend(handles=legend_handles(machines), fontsize="small", loc="upper left")
    ax.set_title("scaling: all the CPUs streaming, then all running chains",
                 fontsize="medium", loc="left")
    return fig


def legend_handles(machines):
    """A handle per kind of line, the saturation's and the verdict's where some machine has
    them, then per machine its line style where several."""
    handles = [Line2D([], [], color=STREAMING, marker="o", label="streaming"),
               Line2D([], [], color=CHAINS, marker="s", label="chains"),
               Patch(color=STREAMING, alpha=0.15,
                     label="streaming were every CPU as the slowest / the fastest"),
               Line2D([], [], **LINEAR, label="one CPU's streaming times the CPUs")]
    every = [machine for _, machine in machines]
    if any(machine.saturation_cpus is not None for machine in every):
        handles.append(Line2D([], [], **SATURATION,
                              label="saturation: the streaming stops growing"))
    if any(machine.verdict and machine.verdict.cpus is not None for machine in every):
        handles.append(Line2D([], [], linestyle="none", **VERDICT,
                              label=f"the fewest CPUs whose chains reach "
                                    f"{VERDICT_CHAINS_SHARE * 100:.0f} % of the all-CPU "
                                    f"streaming"))
    if len(machines) > 1:
        handles += [Line2D([], [], color="grey", linestyle=machine_style(n), label=label)
                    for n, (label, _) in enumerate(machines)]
    return handles
