"""The maps' picture against the buffer size: each series' latency and peak reads in
flight, the sizes out of line crossed, the peaks still rising marked, where the measured
levels end, and the cache sizes the documents report."""

import math

from matplotlib.ticker import FixedLocator, FuncFormatter, NullFormatter, NullLocator

from mlp_report.formatting import short_size
from mlp_report.plots.common import STILL_RISING, plain_numbers, size_ticks


def draw_sizes(latency_ax, peak_ax, maps):
    """Per series of the maps a line on each axes, a size without a figure breaking it."""
    every = [s for mlp_map in maps for s in mlp_map.series]
    sizes = sorted({buffer.size_bytes for s in every for buffer in s.sizes})
    for series in every:
        # A size without a latency (none of its cells counts) breaks the line.
        (line,) = latency_ax.plot([buffer.size_bytes for buffer in series.sizes],
                                  [math.nan if buffer.curve.latency is None
                                   else buffer.curve.latency * 1e9 for buffer in series.sizes],
                                  marker=".", label=series.name)
        with_latency = [buffer for buffer in series.sizes if buffer.curve.latency is not None]
        colour = line.get_color()
        out_of_line = [buffer for buffer in with_latency if buffer.size_bytes in series.out_of_line]
        latency_ax.plot([buffer.size_bytes for buffer in out_of_line],
                        [buffer.curve.latency * 1e9 for buffer in out_of_line], "x", markersize=8,
                        color=colour, label="out of line" if out_of_line else None)
        # A size without a peak breaks the line rather than being bridged; the largest
        # reads in flight among its too few counting cells stands there, hollow.
        peak_ax.plot([buffer.size_bytes for buffer in series.sizes],
                     [math.nan if buffer.curve.peak is None else buffer.curve.peak
                      for buffer in series.sizes], marker=".", color=colour, label=series.name)
        without = [(buffer.size_bytes, max(f for f in buffer.curve.flight if f is not None))
                   for buffer in series.sizes if buffer.curve.peak is None
                   and any(f is not None for f in buffer.curve.flight)]
        peak_ax.plot([x for x, _ in without], [y for _, y in without], "o", markersize=5,
                     markerfacecolor="none", color=colour,
                     label="most of too few counting cells" if without else None)
        rising = [buffer for buffer in series.sizes if buffer.still_rising]
        peak_ax.plot([buffer.size_bytes for buffer in rising],
                     [buffer.curve.peak for buffer in rising], "^",
                     markersize=8, markerfacecolor="none", color=colour,
                     label=STILL_RISING if rising else None)
        ends = [lv.ends_near for lv in series.levels if lv.ends_near]
        latency_ax.plot(ends, [0] * len(ends), "^", markersize=9, color=colour,
                        transform=latency_ax.get_xaxis_transform(), clip_on=False,
                        label="a level ends (measured)" if ends else None)
    latency_ax.set_yscale("log")
    latency_ax.yaxis.set_major_formatter(plain_numbers())
    latency_ax.set_title("latency: the least K x ns per read")
    latency_ax.set_ylabel("ns each chain waits for its read")
    peak_ax.set_title("peak reads in flight")
    peak_ax.set_ylabel("reads in flight")
    peak_ax.set_ylim(bottom=0)
    for ax in (latency_ax, peak_ax):
        ax.set_xscale("log", base=2)
        ax.xaxis.set_major_locator(FixedLocator(size_ticks(sizes)))
        ax.xaxis.set_major_formatter(FuncFormatter(lambda v, _: short_size(v)))
        ax.xaxis.set_minor_formatter(NullFormatter())
        ax.set_xlabel("working set (buffer size)")
        ax.grid(True, alpha=0.3)
    mark_reported_caches(maps, (latency_ax, peak_ax))
    for ax in (latency_ax, peak_ax):
        handles = {}    # one legend entry per label: the marks' meaning, not their colour
        for handle, label in zip(*ax.get_legend_handles_labels()):
            handles.setdefault(label, handle)
        ax.legend(handles.values(), handles.keys(), fontsize="small",
                  loc="upper left" if ax is latency_ax else "best")


def mark_reported_caches(maps, axes):
    """Dashed lines at the cache sizes the documents report, dotted where marked
    implausible, named above each axes."""
    seen = {}
    for mlp_map in maps:
        for cache in (mlp_map.document.context or {}).get("caches", []):
            if cache.get("size_bytes") and cache.get("type") != "instruction":
                seen.setdefault((cache["level"], cache["size_bytes"]), cache)
    marks = sorted(seen.items(), key=lambda item: item[0][1])
    for ax in axes:
        for (_, size), cache in marks:
            ax.axvline(size, color="grey", linewidth=1,
                       linestyle=":" if cache.get("plausible") is False else "--")
        names = ax.secondary_xaxis("top")
        names.set_xticks([size for (_, size), _ in marks],
                         [f"L{level} {short_size(size)}"
                          + (" (implausible)" if cache.get("plausible") is False else "")
                          for (level, size), cache in marks], fontsize="small",
                         color="dimgrey")
        names.xaxis.set_minor_locator(NullLocator())
        names.tick_params(length=0)
