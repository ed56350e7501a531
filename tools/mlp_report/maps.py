"""A map's figures: its cells as series of per-size curves with their levels, and the
machine's level round by round."""

import statistics

from mlp_report.curves import buffer_figures
from mlp_report.formatting import size_text
from mlp_report.document_levels import documented_levels
from mlp_report.levels import curves_verdicts, find_levels, latencies_out_of_line, name_levels
from mlp_report.map_model import Map, Round, Series
from mlp_report.model import InputError
from mlp_report.several_curves import machine_curves


def series_figures(document, line_bytes):
    """[((kernel, pages, cpu, load level), [SizeFigures, smallest first])] of the
    document's cells, in the order first met: a curve per buffer, CPU and load level, so
    each has its own latency; raise InputError where a curve repeats a chain count."""
    groups = {}
    for cell in document.cells:
        key = (cell.kernel, cell.pages, cell.cpu, cell.load_delay)
        groups.setdefault(key, {}).setdefault(cell.size_bytes, []).append(cell)
    series = []
    for (kernel, pages, cpu, load_delay), by_size in groups.items():
        sizes = []
        for size in sorted(by_size):
            # The warm cells, K rising, then the running one.
            cells = sorted(by_size[size], key=lambda c: (c.walk != "warm", c.k))
            if len({(c.k, c.walk) for c in cells}) < len(cells):
                at = "".join(f", {text}" for text in (
                    cpu is not None and f"CPU {cpu}",
                    load_delay is not None and f"load delay {load_delay}") if text)
                raise InputError(f"{document.title}: the cells of {kernel}, {pages} pages, "
                                 f"{size_text(size)}{at} repeat a chain count (field 'k') "
                                 f"of one walk")
            key = (kernel, pages, size, cpu, load_delay)
            sizes.append(buffer_figures(cells, line_bytes, document.stated_curves.get(key),
                                        document.document_curves.get(key),
                                        document.thresholds))
        series.append(((kernel, pages, cpu, load_delay), sizes))
    return series


def figured_map(document, label, sized_series):
    """The map of a document named label, from its series_figures: each series with the
    document's levels where it has them (version 4), else those the report finds by the
    latency's steps, named by the document's reported caches, with its curves' verdicts;
    the machine curves the document's (version 3), else summed here."""
    caches = (document.context or {}).get("caches", [])
    # Under a load by its settings, or by its curves where a CSV carries no settings:
    # a level stopped before its first sample has no rate, but still its delay.
    loaded = document.load is not None or any(
        buffer.load_bytes_per_s is not None or buffer.load_delay is not None
        for _, sizes in sized_series for buffer in sizes)
    cpus = sorted({cpu for (_, _, cpu, _), _ in sized_series if cpu is not None})
    series = []
    for (kernel, pages, cpu, load_delay), sizes in sized_series:
        out_of_line = latencies_out_of_line(sizes)
        stated = [lv for lv in document.stated_levels or []
                  if (lv.kernel, lv.pages, lv.cpu, lv.load_delay) ==
                  (kernel, pages, cpu, load_delay)]
        quick = document.quick_samples is not None
        found, remarks = ([], []) if quick else \
            name_levels(find_levels(sizes, out_of_line), caches)
        levels = documented_levels(sizes, out_of_line, stated, found) if stated else \
            curves_verdicts(found, sizes)
        condition = ", ".join(text for text in (
            len(cpus) > 1 and f"CPU {cpu}",
            loaded and ("no load" if load_delay is None else f"load delay {load_delay}"))
            if text)
        # Named by the document, and by kernel and pages where it holds several.
        name = label if len(sized_series) == 1 else \
            " ".join(part for part in (label, kernel, pages, condition) if part)
        series.append(Series(kernel=kernel, pages=pages, cpu=cpu, load_delay=load_delay,
                             condition=condition, sizes=sizes, levels=levels, remarks=remarks,
                             out_of_line=out_of_line, name=name,
                             levels_documented=bool(stated)))
    machines = document.machine_curves
    if machines is None:
        machines = machine_curves(series) if len(cpus) > 1 else []
    return Map(document=document, label=label, series=series,
               rounds=level_over_run(document.cells), loaded=loaded, cpus=cpus,
               machine_curves=machines)


def level_over_run(cells):
    """The rounds of the cells' samples (from version 2), each with the median over its
    samples of sample / that cell's figure: 1 where the machine was as the figures have it
    (at its best, for the best times of version 2), higher where other work slowed every
    cell alike. None when the cells do not say when each was taken."""
    by_round = {}
    for cell in cells:
        if cell.sample_rounds is None or cell.time_s is None:
            continue
        for number, start, sample in zip(cell.sample_rounds, cell.sample_times_s,
                                         cell.samples_s):
            by_round.setdefault(number, []).append((start, start + sample,
                                                    sample / cell.time_s))
    if not by_round:
        return None
    return [Round(number=number, start_s=min(s for s, _, _ in samples),
                  end_s=max(e for _, e, _ in samples),
                  ratio=statistics.median(r for _, _, r in samples))
            for number, samples in sorted(by_round.items())]


def same_curve_in_maps(run, maps):
    """[(series, SizeFigures)] of the maps' byte kernel at the run's buffer size, without
    a background load: the curve the run's program measures."""
    return [(series, buffer) for mlp_map in maps for series in mlp_map.series
            if series.kernel == "bytes" and series.load_delay is None for buffer in series.sizes
            if buffer.size_bytes == run.table.mib * 2 ** 20]
