"""What the pictures share: a new figure, plain numbers on a log axis, the size ticks and
a series' caption."""

import math

import matplotlib
from matplotlib.figure import Figure
from matplotlib.ticker import FuncFormatter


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


def caption(series):
    """The series' name, with its kernel and pages where the name does not say them."""
    kind = f"{series.kernel} {series.pages}"
    return series.name if kind in series.name else f"{series.name}, {kind}"
