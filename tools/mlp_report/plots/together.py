"""CPUs measuring together: per buffer, each CPU's reads in flight against K and the
machine's, their sum."""

import math

from matplotlib.ticker import NullLocator

from mlp_report.formatting import short_size
from mlp_report.plots.common import k_ticks
from mlp_report.several_curves import counting_flight, cpu_curves


def draw_machine_curve(ax, mlp_map, machine):
    """Each CPU's reads in flight against K where its cell counts, and their sum."""
    for cpu, buffer in cpu_curves(mlp_map, machine):
        counting = counting_flight(buffer)
        ax.plot(machine.ks, [counting.get(k, math.nan) for k in machine.ks], marker=".",
                label=f"CPU {cpu}")
    ax.plot(machine.ks, [math.nan if f is None else f for f in machine.flight], marker="o",
            color="black", linewidth=2, label="machine (sum)")
    ax.plot(machine.ks, machine.ks, ":", color="grey", label="K reads in flight")
    if machine.peak_k:
        ax.annotate(f"peak {machine.peak:.1f} at K = {machine.peak_k}",
                    (machine.peak_k, machine.peak), textcoords="offset points",
                    xytext=(-6, 8), ha="right", fontsize="small")
    level = f", load {'none' if machine.load_delay is None else machine.load_delay}" \
        if mlp_map.loaded else ""
    ax.set_title(f"reads in flight together: {mlp_map.label}, {machine.kernel} "
                 f"{machine.pages}{level}, {short_size(machine.size_bytes)}",
                 fontsize="medium", loc="left")
    ax.set_xscale("log", base=2)
    ks = k_ticks(machine.ks)
    ax.set_xticks(ks, [str(k) for k in ks])
    ax.xaxis.set_minor_locator(NullLocator())
    ax.set_xlabel("chains K per CPU")
    ax.set_ylabel("reads in flight")
    ax.set_ylim(0, max([f for f in machine.flight if f is not None], default=1) * 1.15)
    ax.grid(True, alpha=0.3)
    ax.legend(fontsize="small", loc="upper left")
