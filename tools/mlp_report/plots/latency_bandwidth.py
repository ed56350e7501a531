"""The loaded latency against bandwidth: per series, a line per size through its chain
counts."""

import math

from matplotlib.cm import ScalarMappable
from matplotlib.colors import LogNorm
from matplotlib.ticker import LogLocator, NullLocator

from mlp_report.formatting import short_size
from mlp_report.plots.common import caption, k_ticks, new_figure, plain_numbers, size_ticks


def draw_latency_bandwidth(maps):
    """The figure of the maps' loaded latency against bandwidth, the classic latency-
    bandwidth curve: per series an axes, per size a line through the cells that count, a
    point per K at the bytes per second of its cache lines (line bytes / time per read) and
    its loaded latency (K x time per read), coloured by size on one colour bar, the knee
    circled and, on the largest size, each point's K written (of many, those k_ticks
    labels). The rightmost point of a line is its peak; the lowest, its latency."""
    every = [s for mlp_map in maps for s in mlp_map.series]
    sizes = sorted({buffer.size_bytes for s in every for buffer in s.sizes})
    columns = min(2, len(every))
    rows = math.ceil(len(every) / columns)
    fig = new_figure(figsize=(6.5 * columns + 1.5, 5 * rows), layout="constrained")
    axes = list(fig.subplots(rows, columns, squeeze=False).flat)
    for ax in axes[len(every):]:
        ax.remove()
    colours = ScalarMappable(LogNorm(sizes[0], max(sizes[-1], 2 * sizes[0])), "viridis")
    plain = plain_numbers()
    fig.suptitle("loaded latency against bandwidth: a point per K, a line per size; "
                 "circled: the knee", fontsize="medium")
    for ax, series in zip(axes, every):
        drawn = []
        for buffer in series.sizes:
            c = buffer.curve
            points = [(k, p) for k, p, f in zip(c.ks, c.per_read, c.flight) if f is not None]
            if not points:
                continue
            xs = [c.line_bytes / p / 1e9 for _, p in points]
            ys = [k * p * 1e9 for k, p in points]
            colour = colours.to_rgba(buffer.size_bytes)
            ax.plot(xs, ys, marker=".", color=colour, label=short_size(buffer.size_bytes))
            knee = [i for i, (k, _) in enumerate(points) if k == c.knee_k]
            ax.plot([xs[i] for i in knee], [ys[i] for i in knee], "o", markersize=7,
                    markerfacecolor="none", color=colour)
            drawn.append((points, xs, ys))
        if drawn:
            points, xs, ys = drawn[-1]
            named = k_ticks([k for k, _ in points])
            for (k, _), x, y in zip(points, xs, ys):
                if k in named:
                    ax.annotate(f"K {k}", (x, y), textcoords="offset points", xytext=(4, 4),
                                fontsize="x-small", color="dimgrey")
        ax.set_xscale("log")
        ax.set_yscale("log")
        for axis in (ax.xaxis, ax.yaxis):
            axis.set_major_formatter(plain)
            axis.set_minor_locator(LogLocator(subs=(2, 5)))
            axis.set_minor_formatter(plain)
        line_bytes = series.sizes[0].curve.line_bytes
        ax.set_xlabel(f"bandwidth (GB/s): {line_bytes}-byte lines / ns per read")
        ax.set_ylabel("loaded latency (ns): K x ns per read")
        ax.set_title(caption(series), fontsize="medium", loc="left")
        ax.grid(True, which="both", alpha=0.3)
    bar = fig.colorbar(colours, ax=axes[:len(every)], label="working set (buffer size)",
                       pad=0.01)
    bar.set_ticks(size_ticks(sizes), labels=[short_size(size) for size in size_ticks(sizes)])
    bar.ax.yaxis.set_minor_locator(NullLocator())
    return fig
