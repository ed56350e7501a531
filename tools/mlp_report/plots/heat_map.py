"""A series' heat map: its reads in flight per size and chain count, the cells that do not
count hatched, each size's knee circled and the peak of a curve still rising marked."""

import math

from matplotlib.collections import PatchCollection
from matplotlib.patches import Rectangle
from matplotlib.patheffects import withStroke

from mlp_report.formatting import short_size
from mlp_report.plots.common import caption, k_ticks, size_ticks

# The knee's and a still rising peak's marks: white, outlined to show on any colour.
MARK = {"markersize": 6, "markerfacecolor": "none", "markeredgecolor": "white",
        "markeredgewidth": 1.5, "path_effects": [withStroke(linewidth=3, foreground="black")]}


def draw_heat_map(fig, ax, series):
    ks = sorted({k for buffer in series.sizes for k in buffer.curve.ks + buffer.unmeasured})
    row = {k: i for i, k in enumerate(ks)}
    values = [[math.nan] * len(series.sizes) for _ in ks]
    flagged = []
    for col, buffer in enumerate(series.sizes):
        for k, flight in zip(buffer.curve.ks, buffer.curve.flight):
            values[row[k]][col] = math.nan if flight is None else flight
            if k in buffer.curve.disturbed:
                flagged.append((col, row[k]))
        flagged += [(col, row[k]) for k in buffer.unmeasured]
    image = ax.imshow(values, origin="lower", aspect="auto", cmap="viridis",
                      interpolation="nearest", vmin=0)
    fig.colorbar(image, ax=ax, label="reads in flight", pad=0.01)
    ax.set_facecolor("lightgrey")   # cells without reads in flight, where hatching shows
    hatch = {"hatch": "////", "edgecolor": "white", "linewidth": 0}
    ax.add_collection(PatchCollection([Rectangle((c - 0.5, r - 0.5), 1, 1)
                                       for c, r in flagged], facecolor="none", **hatch))
    knees = [(col, row[buffer.curve.knee_k]) for col, buffer in enumerate(series.sizes)
             if buffer.curve.knee_k]
    ax.plot([c for c, _ in knees], [r for _, r in knees], "o", **MARK)
    rising = [(col, row[buffer.curve.peak_k]) for col, buffer in enumerate(series.sizes)
              if buffer.still_rising]
    ax.plot([c for c, _ in rising], [r for _, r in rising], "^", **MARK)
    ticks = set(size_ticks([buffer.size_bytes for buffer in series.sizes]))
    columns = [col for col, buffer in enumerate(series.sizes) if buffer.size_bytes in ticks]
    if len(columns) < 3:
        columns = range(0, len(series.sizes), max(1, math.ceil(len(series.sizes) / 10)))
    ax.set_xticks(columns, [short_size(series.sizes[col].size_bytes) for col in columns])
    labelled = labelled_rows(ks)
    ax.set_yticks(labelled, [str(ks[i]) for i in labelled])
    ax.set_xlabel("working set (buffer size)\ncircled: the knee; triangle: a peak still "
                  "rising; hatched: flagged")
    ax.set_ylabel("chains K")
    ax.set_title(f"reads in flight: {caption(series)}", fontsize="medium", loc="left")


def labelled_rows(ks):
    """The rows (indices into ks, rising) whose K is labelled: those of k_ticks that stand a
    sixteenth of the rows or more above the row labelled below them, so that the labels of
    many rows keep apart, and always the top row, the largest K, in place of the one below it
    where the two stand closer."""
    gap = math.ceil(len(ks) / 16)
    rows = []
    for row in (ks.index(k) for k in k_ticks(ks)):
        if rows and row - rows[-1] < gap:
            if row == len(ks) - 1:
                rows[-1] = row
            continue
        rows.append(row)
    return rows
