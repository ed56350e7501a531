"""What the pictures share: a new figure, plain numbers on a log axis, the size and chain
count ticks, a series' caption, the name of a peak still rising, and the machine maps with
their line styles."""

import math

import matplotlib
from matplotlib.figure import Figure
from matplotlib.ticker import FuncFormatter

# The legends' name of the mark on a curve's peak that is still rising.
STILL_RISING = "still rising at the largest K"
# The line style of each machine map where several are drawn together.
MACHINE_STYLES = ["-", "--", ":", "-."]


def new_figure(**options):
    matplotlib.use("Agg")
    matplotlib.rcParams["svg.fonttype"] = "none"   # keep text as text in SVG
    return Figure(**options)


def plain_numbers():
    """Tick labels as plain numbers ("200", "0.5"), not powers of ten."""
    return FuncFormatter(lambda v, _: f"{v:g}")


def size_ticks(sizes):
    """Powers of 4 from the smallest size to the largest."""
    if not sizes:
        return []
    low, high = math.floor(math.log2(sizes[0])), math.ceil(math.log2(sizes[-1]))
    return [2 ** e for e in range(low, high + 1) if e % 2 == low % 2]


def k_ticks(ks):
    """The chain counts (rising) to label on an axis of K: every one where they are few,
    else the powers of two among them and the largest, so that the labels of a curve of
    every K up to 128 stay apart."""
    if len(ks) <= 16:
        return list(ks)
    return [k for k in ks if k & (k - 1) == 0 or k == ks[-1]]


def caption(series):
    """The series' name, with its kernel and pages where the name does not say them."""
    kind = f"{series.kernel} {series.pages}"
    return series.name if kind in series.name else f"{series.name}, {kind}"


def machine_maps(maps):
    """[(label, MachineMap)] of the maps that are machine maps."""
    return [(mlp_map.label, mlp_map.document.machine) for mlp_map in maps
            if mlp_map.document.machine]


def machine_style(n):
    """The line style of the n-th machine map."""
    return MACHINE_STYLES[n % len(MACHINE_STYLES)]
