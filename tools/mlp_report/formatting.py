"""How figures, sizes and chain counts are written, wherever the report writes them."""

import math


def short(text, width=40):
    """The text quoted, cut to width, for naming a wrong value in a message."""
    text = text.strip()
    return repr(text if len(text) <= width else text[:width] + "...")


def ranges(ks):
    """[(first, last), ...] of the runs of consecutive chain counts."""
    out = []
    for k in sorted(ks):
        if out and out[-1][1] == k - 1:
            out[-1][1] = k
        else:
            out.append([k, k])
    return [tuple(r) for r in out]


def ranges_text(ks, sep=" "):
    return sep.join(f"{a}-{b}" if a != b else str(a) for a, b in ranges(ks))


def figure(value, form, scale=1):
    """A figure for a table: "n/a" when it could not be computed."""
    return "n/a" if value is None else format(value * scale, form)


def ns_text(seconds):
    """Seconds as nanoseconds with three significant digits: "290", "17.0", "0.512"."""
    ns = float(f"{seconds * 1e9:.3g}")
    return f"{ns:.{max(0, 2 - math.floor(math.log10(ns)))}f}"


def ratio(value, base):
    return f"{value / base:7.3f}" if value and base else f"{'n/a':>7}"


def size_text(size):
    """Bytes as KiB, MiB or GiB, with one decimal where not whole."""
    for unit, scale in (("GiB", 2 ** 30), ("MiB", 2 ** 20), ("KiB", 2 ** 10)):
        if size >= scale:
            value = size / scale
            return f"{value:.0f} {unit}" if abs(value - round(value)) < 0.05 else \
                f"{value:.1f} {unit}"
    return f"{size} B"


def short_size(size):
    """"8M" for 8 MiB: a size for axes and legends."""
    return size_text(size).replace(" KiB", "K").replace(" MiB", "M").replace(" GiB", "G")


def steps_text(steps):
    low, high = min(steps), max(steps)
    return f"{low} steps" if low == high else f"{low} to {high} steps per chain"


def cache_text(cache):
    """'L3 508 MiB (marked implausible: ...)' for a reported cache."""
    text = f"L{cache['level']} {size_text(cache['size_bytes'])}"
    if cache.get("plausible") is False:
        text += " (marked implausible" + (f": {cache['note']}" if cache.get("note") else "") + ")"
    return text
