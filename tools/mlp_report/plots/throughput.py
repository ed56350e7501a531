"""The chains' throughput: per size, the chains' GB/s against K below the ceilings they
approach, the independent reads' and the streaming ceiling (the faster streaming read)."""

import math

from matplotlib.ticker import NullLocator

from mlp_report.formatting import size_text
from mlp_report.plots.common import k_ticks, new_figure


def draw_throughput(maps):
    """The figure of the chains' throughput against K: per size an axes, per series a line
    through the cells that count at the bytes per second of their cache lines (line bytes /
    time per read), and beside it as horizontal lines, in its colour, the ceilings its
    chains approach: the independent reads of every line (dashed) and the streaming ceiling,
    the faster of the two streaming reads (dotted), each named at its right end."""
    every = [s for mlp_map in maps for s in mlp_map.series]
    sizes = sorted({buffer.size_bytes for s in every for buffer in s.sizes})
    columns = min(3, len(sizes))
    rows = math.ceil(len(sizes) / columns)
    fig = new_figure(figsize=(5 * columns + 1, 3.8 * rows + 0.6), layout="constrained")
    axes = list(fig.subplots(rows, columns, squeeze=False).flat)
    for ax in axes[len(sizes):]:
        ax.remove()
    fig.suptitle("the chains' throughput against K, below the independent reads' (dashed) "
                 "and the streaming read's (dotted)", fontsize="medium")
    colours = {id(series): f"C{n % 10}" for n, series in enumerate(every)}
    for ax, size in zip(axes, sizes):
        at_size = [(series, buffer) for series in every for buffer in series.sizes
                   if buffer.size_bytes == size]
        top = max([gbps for series, buffer in at_size
                   for gbps in draw_throughput_of(ax, series, buffer, colours[id(series)],
                                                  len(at_size) > 1)], default=1)
        ks = k_ticks(sorted({k for _, buffer in at_size for k in buffer.curve.ks}))
        ax.set_xscale("log", base=2)
        ax.set_xticks(ks, [str(k) for k in ks])
        ax.xaxis.set_minor_locator(NullLocator())
        ax.set_ylim(0, top * 1.15)
        ax.set_xlabel("chains K")
        ax.set_ylabel("GB/s of cache lines")
        ax.set_title(throughput_title(size, at_size), fontsize="medium", loc="left")
        ax.grid(True, alpha=0.3)
        if ax.get_lines():
            ax.legend(fontsize="x-small", loc="best")
    return fig


def draw_throughput_of(ax, series, buffer, colour, named):
    """One curve's line and its ceilings on the axes of its size, named by the series
    where the axes has several (named); return the GB/s drawn."""
    c = buffer.curve
    points = [(k, c.line_bytes / p / 1e9) for k, p, f in zip(c.ks, c.per_read, c.flight)
              if f is not None]
    prefix = f"{series.name}: " if named else ""
    ax.plot([k for k, _ in points], [gbps for _, gbps in points], marker=".", color=colour,
            label=f"{prefix}chains")
    drawn = [gbps for _, gbps in points]
    for walk, per_line, style in (("independent reads", buffer.independent, "--"),
                                  ("streaming", buffer.streaming_ceiling, ":")):
        if per_line is None:
            continue
        gbps = c.line_bytes / per_line / 1e9
        drawn.append(gbps)
        ax.axhline(gbps, color=colour, linestyle=style, label=f"{prefix}{walk}")
        ax.annotate(f"{walk} {gbps:.3g} GB/s", (1, gbps), xycoords=("axes fraction", "data"),
                    textcoords="offset points", xytext=(-4, 3), ha="right",
                    fontsize="x-small", color=colour)
    return drawn


def throughput_title(size, at_size):
    """The size, with the level and verdict mlp-map gives it where one curve is there."""
    title = size_text(size)
    if len(at_size) == 1 and at_size[0][1].stated:
        stated = at_size[0][1].stated
        said = [text for text in (stated.level, stated.verdict) if text]
        if said:
            title += f": {', '.join(said)}"
    return title
