"""The TLB maps' picture: per page size, one chain's time per read against the pages it
touches, spread and packed, with each TLB level's reach and the entries reported; beside it
the walks in flight against K."""

import math
import textwrap

from matplotlib.lines import Line2D
from matplotlib.ticker import FixedLocator, NullFormatter, NullLocator

from mlp_report.plots.common import new_figure, plain_numbers, size_ticks

# The spread chains and the packed control, on both panels.
SPREAD = {"color": "C0", "marker": ".", "label": "spread: a read a page"}
PACKED = {"color": "C1", "marker": ".", "linestyle": "--",
          "label": "packed control: the same reads on few pages"}


def draw_tlb(maps):
    """The figure of the maps' TLB maps: a row per map and page size, the latency against
    the pages touched on the left, the walks in flight against K on the right."""
    placed = [(mlp_map, pages) for mlp_map in maps if mlp_map.document.tlb
              for pages in mlp_map.document.tlb.pages]
    fig = new_figure(figsize=(13, 4.4 * max(1, len(placed)) + 0.5), layout="constrained")
    axes = fig.subplots(max(1, len(placed)), 2, squeeze=False)
    for (latency_ax, flight_ax), (mlp_map, pages) in zip(axes, placed):
        draw_latency(latency_ax, f"{mlp_map.label}, {pages.page_size} pages", pages)
        draw_walks_in_flight(flight_ax, pages)
    if not placed:
        for ax in axes[0]:
            ax.set_axis_off()
        axes[0][0].text(0.5, 0.5, "no page size measured", ha="center", va="center",
                        transform=axes[0][0].transAxes)
    fig.suptitle("the TLB map: one chain's time per read, spread and packed (the translation "
                 "costs the difference), and the page walks in flight", fontsize="medium")
    return fig


def nan_for_none(values):
    return [math.nan if v is None else v for v in values]


def draw_latency(ax, title, pages):
    """One chain's ns per read against the pages touched (log 2), spread and packed; a
    vertical line at each level's reach and, dashed, at its reported entries."""
    xs = [p.pages for p in pages.points]
    ax.plot(xs, nan_for_none(p.spread_ns for p in pages.points), **SPREAD)
    ax.plot(xs, nan_for_none(p.control_ns for p in pages.points), **PACKED)
    where = ax.get_xaxis_transform()
    for n, level in enumerate(pages.levels):
        colour = f"C{2 + n % 8}"
        ax.axvline(level.reach_pages, color=colour, linewidth=1.2)
        ax.text(level.reach_pages, 0.97, f" L{level.level} reach {level.reach_pages}",
                transform=where, rotation=90, ha="right", va="top", fontsize="x-small",
                color=colour)
        if level.reported_entries is not None:
            ax.axvline(level.reported_entries, color=colour, linewidth=1.2, linestyle="--")
            ax.text(level.reported_entries, 0.03, f" L{level.level} reported "
                    f"{level.reported_entries}" + " (mismatch)" * level.mismatch,
                    transform=where, rotation=90, ha="right", va="bottom",
                    fontsize="x-small", color=colour)
    ax.set_xscale("log", base=2)
    # The steps span two orders of magnitude: a first level's hit, a second's, a walk.
    ax.set_yscale("log")
    ax.xaxis.set_major_locator(FixedLocator(size_ticks(xs)))
    ax.xaxis.set_major_formatter(plain_numbers())
    ax.xaxis.set_minor_formatter(NullFormatter())
    ax.set_xlabel(f"pages touched ({pages.page_size} pages, a read on each)")
    ax.set_ylabel("ns per read (one chain)")
    ax.set_title(title, fontsize="medium", loc="left")
    ax.grid(True, alpha=0.3)
    # Below the axes, clear of the levels' names.
    marks = [Line2D([], [], color="grey", linewidth=1.2, linestyle=style, label=label)
             for style, label in (("-", "a level's measured reach"),
                                  ("--", "its entries reported"))]
    ax.legend(handles=ax.get_lines()[:2] + marks, fontsize="x-small", loc="upper center",
              bbox_to_anchor=(0.5, -0.16), ncols=2)


def draw_walks_in_flight(ax, pages):
    """The walks in flight against K, spread and packed, the knee circled and the peak
    starred; where none were measured, the notes saying why."""
    flight = pages.walks_in_flight
    if flight is None:
        ax.set_axis_off()
        why = "\n".join(textwrap.fill(note, 60) for note in pages.notes)
        ax.text(0.5, 0.5, "walks in flight not measured" + (f":\n{why}" if why else ""),
                ha="center", va="center", fontsize="small", transform=ax.transAxes)
        return
    ks = [f.k for f in flight.curve]
    spread = nan_for_none(f.in_flight for f in flight.curve)
    ax.plot(ks, spread, **SPREAD)
    ax.plot(ks, nan_for_none(f.control_in_flight for f in flight.curve), **PACKED)
    if flight.knee_k in ks:
        ax.plot([flight.knee_k], [spread[ks.index(flight.knee_k)]], "o", markersize=9,
                markerfacecolor="none", color="black", label=f"knee K = {flight.knee_k}")
    if flight.peak is not None:
        ax.plot([flight.peak_k], [flight.peak], "*", markersize=11, color="black",
                label=f"peak {flight.peak:.2f} at K = {flight.peak_k}")
    ax.set_xscale("log", base=2)
    ax.set_xticks(ks, [str(k) for k in ks])
    ax.xaxis.set_minor_locator(NullLocator())
    ax.set_ylim(bottom=0)
    ax.set_xlabel("chains K")
    ax.set_ylabel("walks in flight (latency / ns per read)")
    ax.set_title(f"walks in flight over {flight.pages} pages", fontsize="medium", loc="left")
    ax.grid(True, alpha=0.3)
    ax.legend(fontsize="x-small", loc="upper left")
