"""The plots: the runs' curves, or the maps' latency, reads in flight, heat maps and the
machine's level over the run, or the latency under a load and the reads in flight of CPUs
measuring together, and beside them the maps' loaded latency against bandwidth. The only
module that needs matplotlib: the command imports it only when a plot is asked for, and so
every plot is drawn here, which makes it longer than the others."""

import math

import matplotlib
from matplotlib.cm import ScalarMappable
from matplotlib.collections import PatchCollection
from matplotlib.colors import LogNorm
from matplotlib.figure import Figure
from matplotlib.patches import Rectangle
from matplotlib.patheffects import withStroke
from matplotlib.ticker import (FixedLocator, FuncFormatter, LogLocator, NullFormatter,
                               NullLocator)

from mlp_report.constants import CHAINS, SLACK
from mlp_report.formatting import short_size, size_text
from mlp_report.maps import same_curve_in_maps
from mlp_report.model import OutputError
from mlp_report.several_curves import (counting_flight, cpu_curves, loaded_latencies,
                                       several_curves)


def new_figure(**options):
    matplotlib.use("Agg")
    matplotlib.rcParams["svg.fonttype"] = "none"   # keep text as text in SVG
    return Figure(**options)


def draw(runs, maps=()):
    """The figure of the runs' two curves, with the maps' curves that measure the same."""
    fig = new_figure(figsize=(11, 4.5))
    left, right = fig.subplots(1, 2)
    curves = [(f"{run.label} ({run.table.mb} MB)", f"{run.label}: disturbed", run.curve,
               {"marker": "."}) for run in runs]
    maps_beside = {id(sf): (series, sf) for run in runs
                   for series, sf in same_curve_in_maps(run, maps)}
    curves += [(f"{series.name}: mlp-map, {short_size(sf.size_bytes)}", f"{series.name}: flagged",
                sf.curve, {"marker": "s", "markersize": 3, "linestyle": "--"})
               for series, sf in maps_beside.values()]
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
    plain = FuncFormatter(lambda v, _: f"{v:g}")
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


def draw_map(maps):
    """The figure of the maps: latency and peak reads in flight against size, with the
    reported cache sizes marked, a heat map of reads in flight per series, and the
    machine's level over the run where the documents say when each sample was taken;
    for maps measured at load levels or on several CPUs, draw_several_curves' figure."""
    if any(map(several_curves, maps)):
        if not all(map(several_curves, maps)):
            raise OutputError("maps measured at load levels or on several CPUs make another "
                              "plot than other maps: plot them apart")
        return draw_several_curves(maps)
    every = [s for each in maps for s in each.series]
    with_rounds = [each for each in maps if each.rounds]
    columns = 2
    heat_rows = math.ceil(len(every) / columns)
    run_rows = 1 if with_rounds else 0
    fig = new_figure(figsize=(12, 4.4 + 3.8 * heat_rows + 3 * run_rows), layout="constrained")
    grid = fig.add_gridspec(1 + heat_rows + run_rows, columns,
                            height_ratios=[1.15] + [1] * heat_rows + [0.8] * run_rows)
    latency_ax = fig.add_subplot(grid[0, 0])
    peak_ax = fig.add_subplot(grid[0, 1], sharex=latency_ax)
    sizes = sorted({sf.size_bytes for s in every for sf in s.sizes})
    for series in every:
        # A size without a latency (none of its cells counts) breaks the line.
        (line,) = latency_ax.plot([sf.size_bytes for sf in series.sizes],
                                  [math.nan if sf.curve.latency is None
                                   else sf.curve.latency * 1e9 for sf in series.sizes],
                                  marker=".", label=series.name)
        with_latency = [sf for sf in series.sizes if sf.curve.latency is not None]
        colour = line.get_color()
        out_of_line = [sf for sf in with_latency if sf.size_bytes in series.out_of_line]
        latency_ax.plot([sf.size_bytes for sf in out_of_line],
                        [sf.curve.latency * 1e9 for sf in out_of_line], "x", markersize=8,
                        color=colour, label="out of line" if out_of_line else None)
        # A size without a peak breaks the line rather than being bridged; the largest
        # reads in flight among its too few counting cells stands there, hollow.
        peak_ax.plot([sf.size_bytes for sf in series.sizes],
                     [math.nan if sf.curve.peak is None else sf.curve.peak
                      for sf in series.sizes], marker=".", color=colour, label=series.name)
        without = [(sf.size_bytes, max(f for f in sf.curve.flight if f is not None))
                   for sf in series.sizes if sf.curve.peak is None
                   and any(f is not None for f in sf.curve.flight)]
        peak_ax.plot([x for x, _ in without], [y for _, y in without], "o", markersize=5,
                     markerfacecolor="none", color=colour,
                     label="most of too few counting cells" if without else None)
        ends = [lv.ends_near for lv in series.levels if lv.ends_near]
        latency_ax.plot(ends, [0] * len(ends), "^", markersize=9, color=colour,
                        transform=latency_ax.get_xaxis_transform(), clip_on=False,
                        label="a level ends (measured)" if ends else None)
    latency_ax.set_yscale("log")
    latency_ax.yaxis.set_major_formatter(FuncFormatter(lambda v, _: f"{v:g}"))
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
    for n, series in enumerate(every):
        draw_heat_map(fig, fig.add_subplot(grid[1 + n // columns, n % columns]), series)
    if with_rounds:
        draw_level_over_run(fig.add_subplot(grid[1 + heat_rows, :]), with_rounds)
    return fig


def draw_level_over_run(ax, maps):
    """A point per round at its start: the median of sample / the cell's figure."""
    for each in maps:
        ax.plot([r.start_s for r in each.rounds], [r.ratio for r in each.rounds],
                marker=".", label=each.label)
    ax.axhline(1, color="grey", linewidth=1)
    ax.axhline(SLACK, color="grey", linewidth=1, linestyle="--",
               label=f"disturbed above {SLACK}")
    ax.set_title("the machine's level over the run: per round, the median of sample / "
                 "the cell's figure", fontsize="medium", loc="left")
    ax.set_xlabel("seconds from the start of the rounds")
    ax.set_ylabel("sample / figure")
    ax.grid(True, alpha=0.3)
    ax.legend(fontsize="small", loc="best")


def size_ticks(sizes):
    """Powers of 4 from the smallest size to the largest."""
    if not sizes:
        return []
    low, high = math.floor(math.log2(sizes[0])), math.ceil(math.log2(sizes[-1]))
    return [2 ** e for e in range(low, high + 1) if e % 2 == low % 2]


def mark_reported_caches(maps, axes):
    """Dashed lines at the cache sizes the documents report, dotted where marked
    implausible, named above each axes."""
    seen = {}
    for each in maps:
        for cache in (each.document.context or {}).get("caches", []):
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


def draw_heat_map(fig, ax, series):
    ks = sorted({k for sf in series.sizes for k in sf.curve.ks + sf.unmeasured})
    row = {k: i for i, k in enumerate(ks)}
    values = [[math.nan] * len(series.sizes) for _ in ks]
    flagged = []
    for col, sf in enumerate(series.sizes):
        for k, flight in zip(sf.curve.ks, sf.curve.flight):
            values[row[k]][col] = math.nan if flight is None else flight
            if k in sf.curve.disturbed:
                flagged.append((col, row[k]))
        flagged += [(col, row[k]) for k in sf.unmeasured]
    image = ax.imshow(values, origin="lower", aspect="auto", cmap="viridis",
                      interpolation="nearest", vmin=0)
    fig.colorbar(image, ax=ax, label="reads in flight", pad=0.01)
    ax.set_facecolor("lightgrey")   # cells without reads in flight, where hatching shows
    hatch = {"hatch": "////", "edgecolor": "white", "linewidth": 0}
    ax.add_collection(PatchCollection([Rectangle((c - 0.5, r - 0.5), 1, 1)
                                       for c, r in flagged], facecolor="none", **hatch))
    knees = [(col, row[sf.curve.knee_k]) for col, sf in enumerate(series.sizes)
             if sf.curve.knee_k]
    ax.plot([c for c, _ in knees], [r for _, r in knees], "o", markersize=6,
            markerfacecolor="none", markeredgecolor="white", markeredgewidth=1.5,
            path_effects=[withStroke(linewidth=3, foreground="black")])
    ticks = set(size_ticks([sf.size_bytes for sf in series.sizes]))
    columns = [col for col, sf in enumerate(series.sizes) if sf.size_bytes in ticks]
    if len(columns) < 3:
        columns = range(0, len(series.sizes), max(1, math.ceil(len(series.sizes) / 10)))
    ax.set_xticks(columns, [short_size(series.sizes[col].size_bytes) for col in columns])
    k_step = max(1, math.ceil(len(ks) / 16))
    ax.set_yticks(range(0, len(ks), k_step), [str(k) for k in ks[::k_step]])
    ax.set_xlabel("working set (buffer size); circled: the knee; hatched: flagged")
    ax.set_ylabel("chains K")
    ax.set_title(f"reads in flight: {caption(series)}", fontsize="medium", loc="left")


def caption(series):
    """The series' name, with its kernel and pages where the name does not say them."""
    kind = f"{series.kernel} {series.pages}"
    return series.name if kind in series.name else f"{series.name}, {kind}"


def draw_several_curves(maps):
    """The figure of maps with several curves per buffer: for loaded maps, the latency
    and the peak reads in flight against the load's rate, a line per buffer; for maps
    measured on several CPUs together, per buffer the reads in flight against K of each
    CPU and of the machine, their sum."""
    loaded = [each for each in maps if each.loaded]
    machines = [(each, m) for each in maps for m in each.machine_curves]
    load_rows, columns = (1 if loaded else 0), 2
    rows = load_rows + math.ceil(len(machines) / columns)
    fig = new_figure(figsize=(12, 4.4 * rows), layout="constrained")
    grid = fig.add_gridspec(rows, columns)
    if loaded:
        axes = fig.add_subplot(grid[0, 0]), fig.add_subplot(grid[0, 1])
        draw_loaded_latency(axes, loaded)
    for n, (each, machine) in enumerate(machines):
        ax = fig.add_subplot(grid[load_rows + n // columns, n % columns])
        draw_machine_curve(ax, each, machine)
    return fig


def draw_loaded_latency(axes, loaded):
    latency_ax, peak_ax = axes
    for each in loaded:
        several_kinds = len({(s.kernel, s.pages) for s in each.series}) > 1
        for buffer in loaded_latencies(each):
            # A level without the load's rate (not measured) has no place on the line.
            points = [sf for sf in buffer.points if sf.load_bytes_per_s is not None]
            if not points:
                continue
            label = " ".join(part for part in (
                len(loaded) > 1 and each.label,
                several_kinds and f"{buffer.kernel} {buffer.pages}",
                len(each.cpus) > 1 and f"CPU {buffer.cpu}",
                short_size(buffer.size_bytes)) if part)
            rates = [sf.load_bytes_per_s / 1e9 for sf in points]
            (line,) = latency_ax.plot(rates, [math.nan if sf.curve.latency is None
                                              else sf.curve.latency * 1e9
                                              for sf in points], marker=".", label=label)
            peak_ax.plot(rates, [math.nan if sf.curve.peak is None else sf.curve.peak
                                 for sf in points], marker=".", color=line.get_color(),
                         label=label)
    latency_ax.set_yscale("log")
    plain = FuncFormatter(lambda v, _: f"{v:g}")
    latency_ax.yaxis.set_major_formatter(plain)
    latency_ax.yaxis.set_minor_formatter(plain)
    latency_ax.set_title("latency under the load: the least K x ns per read")
    latency_ax.set_ylabel("ns each chain waits for its read")
    peak_ax.set_title("peak reads in flight under the load")
    peak_ax.set_ylabel("reads in flight")
    peak_ax.set_ylim(bottom=0)
    for ax in axes:
        ax.set_xlabel("background load (GB/s)")
        ax.grid(True, alpha=0.3)
        if ax.get_lines():      # none where no level has the load's rate
            ax.legend(fontsize="small", loc="best")


def draw_machine_curve(ax, each, machine):
    """Each CPU's reads in flight against K where its cell counts, and their sum."""
    for cpu, sf in cpu_curves(each, machine):
        counting = counting_flight(sf)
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
        if each.loaded else ""
    ax.set_title(f"reads in flight together: {each.label}, {machine.kernel} "
                 f"{machine.pages}{level}, {short_size(machine.size_bytes)}",
                 fontsize="medium", loc="left")
    ax.set_xscale("log", base=2)
    ax.set_xticks(machine.ks, [str(k) for k in machine.ks])
    ax.xaxis.set_minor_locator(NullLocator())
    ax.set_xlabel("chains K per CPU")
    ax.set_ylabel("reads in flight")
    ax.set_ylim(0, max([f for f in machine.flight if f is not None], default=1) * 1.15)
    ax.grid(True, alpha=0.3)
    ax.legend(fontsize="small", loc="upper left")


def draw_latency_bandwidth(maps):
    """The figure of the maps' loaded latency against bandwidth, the classic latency-
    bandwidth curve: per series an axes, per size a line through the cells that count, a
    point per K at the bytes per second of its cache lines (line bytes / time per read) and
    its loaded latency (K x time per read), coloured by size on one colour bar, the knee
    circled and, on the largest size, each point's K written. The rightmost point of a
    line is its peak; the lowest, its latency."""
    every = [s for each in maps for s in each.series]
    sizes = sorted({sf.size_bytes for s in every for sf in s.sizes})
    columns = min(2, len(every))
    rows = math.ceil(len(every) / columns)
    fig = new_figure(figsize=(6.5 * columns + 1.5, 5 * rows), layout="constrained")
    axes = list(fig.subplots(rows, columns, squeeze=False).flat)
    for ax in axes[len(every):]:
        ax.remove()
    colours = ScalarMappable(LogNorm(sizes[0], max(sizes[-1], 2 * sizes[0])), "viridis")
    plain = FuncFormatter(lambda v, _: f"{v:g}")
    fig.suptitle("loaded latency against bandwidth: a point per K, a line per size; "
                 "circled: the knee", fontsize="medium")
    for ax, series in zip(axes, every):
        drawn = []
        for sf in series.sizes:
            c = sf.curve
            points = [(k, p) for k, p, f in zip(c.ks, c.per_read, c.flight) if f is not None]
            if not points:
                continue
            xs = [c.line_bytes / p / 1e9 for _, p in points]
            ys = [k * p * 1e9 for k, p in points]
            colour = colours.to_rgba(sf.size_bytes)
            ax.plot(xs, ys, marker=".", color=colour, label=short_size(sf.size_bytes))
            knee = [i for i, (k, _) in enumerate(points) if k == c.knee_k]
            ax.plot([xs[i] for i in knee], [ys[i] for i in knee], "o", markersize=7,
                    markerfacecolor="none", color=colour)
            drawn.append((points, xs, ys))
        if drawn:
            points, xs, ys = drawn[-1]
            for (k, _), x, y in zip(points, xs, ys):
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


def draw_throughput(maps):
    """The figure of the chains' throughput against K: per size an axes, per series a line
    through the cells that count at the bytes per second of their cache lines (line bytes /
    time per read), and beside it as horizontal lines, in its colour, the ceilings its
    chains approach: the independent reads of every line (dashed) and the streaming read
    (dotted), each named at its right end."""
    every = [s for each in maps for s in each.series]
    sizes = sorted({sf.size_bytes for s in every for sf in s.sizes})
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
        at_size = [(series, sf) for series in every for sf in series.sizes
                   if sf.size_bytes == size]
        top = max([gbps for series, sf in at_size
                   for gbps in draw_throughput_of(ax, series, sf, colours[id(series)],
                                                  len(at_size) > 1)], default=1)
        ks = sorted({k for _, sf in at_size for k in sf.curve.ks})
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


def draw_throughput_of(ax, series, sf, colour, named):
    """One curve's line and its ceilings on the axes of its size, named by the series
    where the axes has several (named); return the GB/s drawn."""
    c = sf.curve
    points = [(k, c.line_bytes / p / 1e9) for k, p, f in zip(c.ks, c.per_read, c.flight)
              if f is not None]
    prefix = f"{series.name}: " if named else ""
    ax.plot([k for k, _ in points], [gbps for _, gbps in points], marker=".", color=colour,
            label=f"{prefix}chains")
    drawn = [gbps for _, gbps in points]
    for walk, per_line, style in (("independent reads", sf.independent, "--"),
                                  ("streaming", sf.streaming, ":")):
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
