"""The chains against their ceilings: per series, the chains' peak GB/s against the buffer
size beside the GB/s of every line read and write measured (the two streaming reads as their
streaming ceiling, the faster), the peaks still rising marked, mlp-map's levels shaded behind
them, each named with its verdict."""

import math

from matplotlib.ticker import FixedLocator, FuncFormatter, NullFormatter

from mlp_report.constants import CEILING_NAMES
from mlp_report.formatting import size_text
from mlp_report.levels import peak_bytes_per_s
from mlp_report.plots.common import STILL_RISING, caption, new_figure, plain_numbers, size_ticks

# Each kind of line: its colour, line style and marker; the chains heaviest and on top. The
# ceilings' kinds are the line walks', the two streaming reads one line: their ceiling.
STYLES = {"chains": ("black", "-", "o"),
          "independent": ("C0", "--", "v"),
          "streaming": ("C1", ":", "^"),
          "writes": ("C2", "-.", "s"),
          "non-temporal writes": ("C3", (0, (3, 1, 1, 1, 1, 1)), "D"),
          "line writes": ("C4", (0, (6, 2)), "x")}
CEILING_KINDS = [kind for kind in STYLES if kind != "chains"]
CHAINS_NAME = "the chains' peak"
BAND_SHADES = ("0.92", "0.85")  # neighbouring levels told apart
# Which ceiling the chains reach at a level, by its verdict.
VERDICT_KEY = "the ceiling the chains reach:\nbandwidth: streaming reads\nreads in flight: " \
    "independent reads\nceiling passed: past one, held by none"


def draw_ceilings(maps):
    """The figure of the chains against their ceilings: an axes per series (side by side,
    two to a row), on log axes per size the chains' peak (bytes per second of their cache
    lines at the peak) and each line walk's bytes per second where its cell counts (the two
    streaming reads' faster, their streaming ceiling), one style per kind and one legend;
    behind them mlp-map's levels of the series shaded over their sizes (the report's own
    where the document has none), each named at the top with its verdict below the name."""
    placed = [(mlp_map, series) for mlp_map in maps for series in mlp_map.series]
    columns = min(2, len(placed))
    rows = math.ceil(len(placed) / columns)
    fig = new_figure(figsize=(7 * columns + 1.6, 5.2 * rows + 0.6), layout="constrained")
    axes = list(fig.subplots(rows, columns, squeeze=False, sharex=True, sharey=True).flat)
    for ax in axes[len(placed):]:
        ax.remove()
    sizes = sorted({buffer.size_bytes for _, series in placed for buffer in series.sizes})
    drawn = [gbps for ax, (mlp_map, series) in zip(axes, placed)
             for gbps in draw_series(ax, series)]
    low, high = (min(drawn), max(drawn)) if drawn else (1, 10)
    for ax, (mlp_map, series) in zip(axes, placed):
        # Room above the lines for the levels' names and verdicts.
        ax.set_ylim(low / 2, high * 6)
        ax.set_xlim(sizes[0] / 1.5, sizes[-1] * 1.5)
        shade_levels(ax, levels_of(mlp_map, series), [buffer.size_bytes for buffer in series.sizes])
        ax.set_title(caption(series), fontsize="medium", loc="left")
    for ax in axes[:len(placed)]:
        ax.set_xscale("log", base=2)
        ax.xaxis.set_major_locator(FixedLocator(size_ticks(sizes)))
        ax.xaxis.set_major_formatter(FuncFormatter(lambda v, _: size_text(v)))
        ax.xaxis.set_minor_formatter(NullFormatter())
        ax.tick_params(axis="x", labelsize="small", labelbottom=True)
        ax.set_yscale("log")
        ax.yaxis.set_major_formatter(plain_numbers())
        ax.set_xlabel("working set (buffer size)")
        ax.set_ylabel(f"GB/s of {line_bytes(placed)}-byte lines")
        ax.grid(True, which="major", alpha=0.3)
    handles = {}    # one entry per kind over every axes, in the order of STYLES
    for ax in axes[:len(placed)]:
        for handle, label in zip(*ax.get_legend_handles_labels()):
            handles.setdefault(label, handle)
    order = [CHAINS_NAME, STILL_RISING] + [CEILING_NAMES[walk] for walk in CEILING_KINDS]
    labels = [label for label in order if label in handles]
    if labels:  # right of the first row, where it takes no room from a lower one
        axes[columns - 1].legend([handles[label] for label in labels], labels,
                                 fontsize="small", loc="upper left", bbox_to_anchor=(1.02, 1),
                                 borderaxespad=0, title=VERDICT_KEY, title_fontsize="small")
    fig.suptitle("the chains' peak against the ceilings: GB/s of every line read and "
                 "written, per level mlp-map's verdict" + vector_forms_text(maps),
                 fontsize="medium")
    return fig


def draw_series(ax, series):
    """The series' lines, a size without the figure breaking its line, and the chains' peaks
    still rising marked; return the GB/s drawn."""
    per_kind = {"chains": [peak_bytes_per_s(buffer.curve) for buffer in series.sizes]}
    for walk in CEILING_KINDS:
        per_line = [{**buffer.per_line, "streaming": buffer.streaming_ceiling}.get(walk)
                    for buffer in series.sizes]
        per_kind[walk] = [p and buffer.curve.line_bytes / p
                          for p, buffer in zip(per_line, series.sizes)]
    drawn = []
    xs = [buffer.size_bytes for buffer in series.sizes]
    for kind, values in per_kind.items():
        gbps = [v / 1e9 for v in values if v]
        if not gbps:
            continue
        colour, style, marker = STYLES[kind]
        chains = kind == "chains"
        ax.plot(xs, [v / 1e9 if v else math.nan for v in values], color=colour,
                linestyle=style, marker=marker, markersize=4 if chains else 3.5,
                linewidth=2.4 if chains else 1.4, zorder=3 if chains else 2,
                label=CHAINS_NAME if chains else CEILING_NAMES[kind])
        drawn += gbps
    rising = [(buffer.size_bytes, gbps) for buffer, gbps in zip(series.sizes, per_kind["chains"])
              if buffer.still_rising]
    if rising:
        colour, _, _ = STYLES["chains"]
        ax.plot([x for x, _ in rising], [gbps / 1e9 for _, gbps in rising], "^",
                markersize=9, markerfacecolor="none", color=colour, zorder=4,
                label=STILL_RISING)
    return drawn


def levels_of(mlp_map, series):
    """[(name, sizes, verdict)] of the series' levels: the document's (from version 4), else
    the report's own."""
    key = (series.kernel, series.pages, series.cpu, series.load_delay)
    stated = [(lv.name, lv.sizes, lv.verdict) for lv in mlp_map.document.stated_levels or []
              if (lv.kernel, lv.pages, lv.cpu, lv.load_delay) == key and lv.sizes]
    return stated or [(lv.name, lv.sizes, lv.verdict) for lv in series.levels]


def shade_levels(ax, levels, sizes):
    """Each level shaded from halfway to the size below its first to halfway to the size
    above its last (on the log axis), its name at the top and its verdict below it, the
    verdict's words on lines of their own where the band is narrow."""
    sizes = sorted(sizes)
    low, high = (math.log(x) for x in ax.get_xlim())
    for n, (name, level_sizes, verdict) in enumerate(levels):
        left, right = band(sizes, min(level_sizes), max(level_sizes))
        ax.axvspan(left, right, color=BAND_SHADES[n % 2], zorder=0, linewidth=0)
        middle = math.sqrt(left * right)
        share = (math.log(right) - math.log(left)) / (high - low)  # of the axes' width
        where = ax.get_xaxis_transform()
        ax.text(middle, 0.98, name, transform=where, ha="center", va="top",
                fontsize="small", fontweight="bold")
        if verdict:
            ax.text(middle, 0.92, verdict if share > 0.14 else verdict.replace(" ", "\n"),
                    transform=where, ha="center", va="top", fontsize="small",
                    style="italic", linespacing=1.0)


def band(sizes, first, last):
    """The edges of a band over the sizes from first to last: halfway (on a log axis) to
    the measured sizes beside them, or as far out as the gap inside it where there are none."""
    i, j = sizes.index(first), sizes.index(last)
    step_left = sizes[i] / sizes[i - 1] if i > 0 else (sizes[1] / sizes[0] if len(sizes) > 1
                                                         else 2)
    step_right = sizes[j + 1] / sizes[j] if j + 1 < len(sizes) else step_left
    return first / math.sqrt(step_left), last * math.sqrt(step_right)


def line_bytes(placed):
    return next((buffer.curve.line_bytes for _, series in placed for buffer in series.sizes), 64)


def vector_forms_text(maps):
    """"; streaming with 64-byte loads and stores (avx512)" of the maps' vector forms, where
    their documents name one (version 6)."""
    forms = list(dict.fromkeys(mlp_map.document.vector_form for mlp_map in maps
                               if mlp_map.document.vector_form))
    if not forms:
        return ""
    return "; streaming with " + ", ".join(
        (f"{form.bytes}-byte loads and stores ({form.name}"
         + (f", narrower than the widest here, {form.widest}" if form.forced else "") + ")")
        if form.bytes else f"{form.name} loads and stores" for form in forms)
