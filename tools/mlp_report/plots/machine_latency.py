"""The machine maps' bandwidth-latency curves: per read:write mix of the load, one chain's
latency against the machine's bandwidth, a colour per mix and a line style per machine."""

import math

from matplotlib.lines import Line2D
from matplotlib.ticker import LogLocator

from mlp_report.constants import MACHINE_MIXES
from mlp_report.plots.common import machine_maps, machine_style, new_figure, plain_numbers

MIX_COLOURS = {mix: f"C{n}" for n, mix in enumerate(MACHINE_MIXES)}


def at_saturation(mix):
    """(GB/s, ns) of the point at the mix's saturation: the one whose bandwidth it is (the
    nearest where none is exactly); None where not measured. Not interpolated: the points go
    in the order of the load, not of the bandwidth."""
    points = [p for p in mix.points
              if p.machine_bytes_per_s is not None and p.one_chain_ns is not None]
    if mix.saturation_bytes_per_s is None or not points:
        return None
    at = min(points, key=lambda p: abs(p.machine_bytes_per_s - mix.saturation_bytes_per_s))
    return at.machine_bytes_per_s / 1e9, at.one_chain_ns


def draw_machine_latency_bandwidth(maps):
    """One axes: per machine and mix a line through its points in the order of the load at
    the machine's GB/s (the load's and the knee chains' own) and one chain's ns, where near
    saturation the bandwidth may fall back as the latency climbs; the saturation a diamond
    on it; for one machine alone, the knee K chains' latency per read a thin, pale dashed line
    beside it (with several, the line styles tell the machines apart and those lines would
    crowd them). The legend stands beside the axes, where no curve runs under it."""
    machines = machine_maps(maps)
    fig = new_figure(figsize=(10, 6.5), layout="constrained")
    ax = fig.subplots()
    alone = len(machines) == 1
    for n, (label, machine) in enumerate(machines):
        for mix in machine.loaded_latency:
            colour = MIX_COLOURS.get(mix.mix, "black")
            xs = [math.nan if p.machine_bytes_per_s is None else p.machine_bytes_per_s / 1e9
                  for p in mix.points]
            ax.plot(xs, [math.nan if p.one_chain_ns is None else p.one_chain_ns
                         for p in mix.points], marker=".", color=colour,
                    linestyle=machine_style(n), label=f"{label} {mix.mix}")
            if alone:
                ax.plot(xs, [math.nan if p.latency_ns is None else p.latency_ns
                             for p in mix.points], color=colour, linestyle="--",
                        linewidth=0.8, alpha=0.6)
            saturation = at_saturation(mix)
            if saturation:
                ax.plot(*saturation, "D", markersize=7, color=colour,
                        markerfacecolor="white" if n else colour)
    ax.set_xlim(left=0)
    # A log axis needs a latency to show, which a map of nulls alone has not.
    if any(p.one_chain_ns for _, machine in machines for mix in machine.loaded_latency
           for p in mix.points):
        ax.set_yscale("log")
        ax.yaxis.set_major_formatter(plain_numbers())
        # Enough labelled latencies between the idle one and a few times it.
        ax.yaxis.set_minor_locator(LogLocator(subs=(1.25, 1.5, 2, 3, 4, 5, 6, 8)))
        ax.yaxis.set_minor_formatter(plain_numbers())
    ax.set_xlabel("the machine's bandwidth (GB/s): the other CPUs' load and the measuring "
                  "CPU's chains")
    ax.set_ylabel("one chain's latency (ns)")
    ax.grid(True, which="both", alpha=0.3)
    ax.legend(handles=legend_handles(machines, alone), fontsize="small", loc="upper left",
              bbox_to_anchor=(1.01, 1))
    ax.set_title("loaded latency against bandwidth: one chain of the measuring CPU beside the "
                 "other CPUs' load, a line per read:write mix", fontsize="medium", loc="left")
    return fig


def legend_handles(machines, alone):
    """A handle per mix (its colour), per machine (its line style), for the saturation and,
    for one machine, its knee chains' line."""
    mixes = list(dict.fromkeys(mix.mix for _, machine in machines
                               for mix in machine.loaded_latency))
    handles = [Line2D([], [], color=MIX_COLOURS.get(mix, "black"), label=mix) for mix in mixes]
    if alone:
        (label, machine), = machines
        knee = "the knee's" if machine.knee_chains is None else f"K = {machine.knee_chains}"
        handles.append(Line2D([], [], color="grey", linestyle="--", linewidth=0.8, alpha=0.6,
                              label=f"each of {knee} chains, per read"))
    else:
        handles += [Line2D([], [], color="grey", linestyle=machine_style(n), label=label)
                    for n, (label, _) in enumerate(machines)]
    handles.append(Line2D([], [], color="grey", marker="D", linestyle="none",
                          label="saturation"))
    return handles
