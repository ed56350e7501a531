"""The runs' picture: the time per dependent read and the reads in flight against K of each
run, with the maps' curves that measure the same."""

import math

from matplotlib.ticker import LogLocator

from mlp_report.constants import CHAINS
from mlp_report.formatting import short_size
from mlp_report.maps import same_curve_in_maps
from mlp_report.plots.common import new_figure, plain_numbers


def draw(runs, maps=()):
    """The figure of the runs' two curves, with the maps' curves that measure the same."""
    fig = new_figure(figsize=(11, 4.5))
    left, right = fig.subplots(1, 2)
    curves = [(f"{run.label} ({run.table.mib} MB)", f"{run.label}: disturbed", run.curve,
               {"marker": "."}) for run in runs]
    maps_beside = {id(buffer): (series, buffer) for run in runs
                   for series, buffer in same_curve_in_maps(run, maps)}
    curves += [(f"{series.name}: mlp-map, {short_size(buffer.size_bytes)}",
                f"{series.name}: flagged",
                buffer.curve, {"marker": "s", "markersize": 3, "linestyle": "--"})
               for series, buffer in maps_beside.values()]
    for label, crosses, curve, style in curves:
        ns = [p * 1e9 if p > 0 else math.nan for p in curve.per_read]
        flight = [f if f is not None else math.nan for f in curve.flight]
        for ax, ys in ((left, ns), (right, flight)):
            (line,) = ax.plot(curve.ks, ys, label=label, **style)
            if curve.disturbed:
                marked = sorted(curve.disturbed)
                ax.plot(marked, [ys[curve.ks.index(k)] for k in marked], "x", markersize=9,
                        color=line.get_color(), label=crosses)
    ks = list(range(1, CHAINS + 1))
    right.plot(ks, ks, ":", color="grey", label="K reads in flight")
    left.set_yscale("log")
    plain = plain_numbers()
    left.yaxis.set_major_formatter(plain)
    left.yaxis.set_minor_locator(LogLocator(subs=(2, 5)))
    left.yaxis.set_minor_formatter(plain)
    left.set_title("time per dependent read")
    left.set_ylabel("ns per read")
    right.set_title("reads in flight, the latency / the time per read")
    right.set_ylabel("reads in flight")
    top = max((f for _, _, c, _ in curves for f in c.flight if f is not None), default=1)
    right.set_ylim(0, max(top, 1) * 1.15)
    for ax in (left, right):
        ax.set_xlabel("chains K")
        ax.set_xticks([1] + list(range(8, CHAINS + 1, 8)))
        ax.grid(True, alpha=0.3)
        ax.legend(fontsize="small")
    fig.tight_layout()
    return fig
