"""Several map series compared: the context that differs, the levels side by side, per
size ratios to the first series, and the page walk's share of a read."""

from mlp_report.constants import PAGE_WALK_SIZE_BYTES, WRITE_WALKS
from mlp_report.formatting import cache_text, figure, ratio, size_text
from mlp_report.map_context_text import core_clocks_text
from mlp_report.text import side_by_side

def flat_context(mlp_map):
    """The map's context as (name, text) lines, with the kernels and pages measured."""
    lines = {}

    def add(prefix, value):
        if isinstance(value, dict):
            for key, inner in value.items():
                add(f"{prefix}.{key}" if prefix else key, inner)
        elif prefix.endswith(("total_seconds", "steal_seconds")):
            pass    # counters since boot: they differ between any two runs
        elif prefix == "caches":
            lines[prefix] = ", ".join(cache_text(c) for c in value if c.get("size_bytes"))
        else:
            lines[prefix] = "" if value is None else str(value)

    add("", mlp_map.document.context or {})
    if mlp_map.document.context is not None:
        lines["core clock"] = core_clocks_text(mlp_map.document.core_clocks)
    lines["kernels"] = ", ".join(sorted({s.kernel for s in mlp_map.series}))
    lines["pages"] = ", ".join(sorted({s.pages for s in mlp_map.series}))
    fractions = [buffer.large_page_fraction for s in mlp_map.series for buffer in s.sizes
                 if s.pages != "4k" and buffer.large_page_fraction is not None]
    lines["large pages obtained"] = (
        "none measured" if not fractions else "every buffer whole" if min(fractions) >= 1
        else f"at least {min(fractions) * 100:.0f} % of each buffer")
    return lines


def map_comparison(maps):
    """Context lines that differ, the levels side by side, per size ratios to the first
    series, and the page walk's share where 4 KiB and 2 MiB pages are both measured; None
    for fewer than two series."""
    maps = [mlp_map for mlp_map in maps if mlp_map.series]     # not the TLB maps
    every = [s for mlp_map in maps for s in mlp_map.series]
    if len(every) < 2:
        return None
    out = [f"comparison of {len(every)} map series"]
    if len(maps) > 1:
        contexts = [flat_context(mlp_map) for mlp_map in maps]
        keys = list(dict.fromkeys(k for c in contexts for k in c))
        differ = [(k, [c.get(k, "") for c in contexts]) for k in keys
                  if len({c.get(k, "") for c in contexts}) > 1]
        out += ["context that differs:",
                *side_by_side([mlp_map.label for mlp_map in maps], differ)] \
            if differ else ["context: the same in every document"]
    names = list(dict.fromkeys(level.name for s in every for level in s.levels))
    writes = [walk for walk in WRITE_WALKS
              if any(walk in level.writes_bytes_per_s for s in every for level in s.levels)]
    rows = []
    for name in names:
        found = [next((lv for lv in s.levels if lv.name == name), None) for s in every]
        rows += [(f"{name}: latency ns", [figure(lv and lv.latency, ".2f", 1e9)
                                          for lv in found]),
                 (f"{name}: latency cycles", [figure(lv and lv.latency_cycles, ".1f")
                                              for lv in found]),
                 (f"{name}: peak in flight", [figure(lv and lv.peak, ".2f") for lv in found]),
                 *((f"{name}: {what} GB/s", [figure(lv and getattr(lv, field), ".2f", 1e-9)
                                             for lv in found])
                   for what, field in (("peak", "peak_bytes_per_s"),
                                       ("independent", "independent_bytes_per_s"),
                                       ("streaming", "streaming_ceiling_bytes_per_s"))),
                 *((f"{name}: {walk} GB/s", [figure(lv and lv.writes_bytes_per_s.get(walk),
                                                    ".2f", 1e-9) for lv in found])
                   for walk in writes),
                 (f"{name}: verdict", [lv and lv.verdict or "n/a" for lv in found]),
                 (f"{name}: sizes", [f"{size_text(lv.sizes[0])}-{size_text(lv.sizes[-1])}"
                                     if lv else "n/a" for lv in found]),
                 (f"{name}: ends near", [size_text(lv.ends_near) if lv and lv.ends_near
                                         else "-" for lv in found])]
    if rows:
        out += ["", "levels side by side:", *side_by_side([s.name for s in every], rows)]
    placed = [(n, s) for n, mlp_map in enumerate(maps) for s in mlp_map.series]
    for n, series in placed[1:]:
        first = compared_with(series, n, maps, every)
        if first is series:
            continue
        out += ["", f"{series.name} / {first.name}, per size (n/a where either has "
                    f"none):",
                f"  {'size':>9}  {'latency':>7}   {'peak':>7}"]
        base = {buffer.size_bytes: buffer.curve for buffer in first.sizes}
        for buffer in series.sizes:
            if buffer.size_bytes in base:
                a, b = base[buffer.size_bytes], buffer.curve
                out.append(f"  {size_text(buffer.size_bytes):>9}  {ratio(b.latency, a.latency)}"
                           f"   {ratio(b.peak, a.peak)}")
    out += page_walk_shares(every)
    return "\n".join(out)


def compared_with(series, n, maps, every):
    """The series the series of the n-th map is held against: the first of all; for a
    series at a CPU or load level, that of an earlier map with the same kernel, pages, CPU
    and load level, else its own map's first (the no-load level, the first CPU)."""
    if not series.condition:
        return every[0]
    key = (series.kernel, series.pages, series.cpu, series.load_delay)
    return next((s for mlp_map in maps[:n] for s in mlp_map.series
                 if (s.kernel, s.pages, s.cpu, s.load_delay) == key), maps[n].series[0])


def page_walk_shares(every):
    """Per kernel measured with 4 KiB and with 2 MiB pages: the share of a read with 4 KiB
    pages that the page walk takes, at PAGE_WALK_SIZE_BYTES or else the largest size both
    measured."""
    out = []
    for kernel in dict.fromkeys(s.kernel for s in every):
        # Without a background load, and on one CPU.
        small = next((s for s in every if s.kernel == kernel and s.pages == "4k"
                      and s.load_delay is None), None)
        if not small:
            continue
        large = next((s for s in every if s.kernel == kernel and s.pages == "2m"
                      and s.load_delay is None and s.cpu == small.cpu), None)
        if not large:
            continue
        at_small = {buffer.size_bytes: buffer for buffer in small.sizes if buffer.curve.latency}
        at_large = {buffer.size_bytes: buffer for buffer in large.sizes if buffer.curve.latency}
        common = sorted(set(at_small) & set(at_large))
        if not common:
            continue
        size = PAGE_WALK_SIZE_BYTES if PAGE_WALK_SIZE_BYTES in common else common[-1]
        a, b = at_small[size].curve.latency, at_large[size].curve.latency
        covered = at_large[size].large_page_fraction
        line = (f"page walk at {size_text(size)}, {kernel} kernel: {a * 1e9:.1f} ns per read "
                f"with 4 KiB pages ({small.name}), {b * 1e9:.1f} ns with 2 MiB pages "
                f"({large.name}"
                + (f", which covered {covered * 100:.0f} % of the buffer" if covered is not None
                   else "") + "): ")
        line += (f"the page walk takes {(a - b) / a * 100:.0f} % of a read with 4 KiB pages"
                 if a > b else f"2 MiB pages are {(b - a) / a * 100:.0f} % slower here, so "
                 f"this pair shows no share of a read for the page walk")
        out += ["", line]
    return out
