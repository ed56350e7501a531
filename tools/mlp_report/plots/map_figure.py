"""The map's figure, laid out from the pictures: the latency and reads in flight against
the size, a heat map per series and the machine's level over the run; or, for maps with
several curves per buffer, the latency under a load and the reads in flight of CPUs
measuring together."""

import math

from mlp_report.model import OutputError
from mlp_report.plots.common import new_figure
from mlp_report.plots.heat_map import draw_heat_map
from mlp_report.plots.level_over_run import draw_level_over_run
from mlp_report.plots.loaded import draw_loaded_latency
from mlp_report.plots.sizes import draw_sizes
from mlp_report.plots.together import draw_machine_curve
from mlp_report.several_curves import several_curves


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
    every = [s for mlp_map in maps for s in mlp_map.series]
    with_rounds = [mlp_map for mlp_map in maps if mlp_map.rounds]
    columns = 2
    heat_rows = math.ceil(len(every) / columns)
    run_rows = 1 if with_rounds else 0
    fig = new_figure(figsize=(12, 4.4 + 3.8 * heat_rows + 3 * run_rows), layout="constrained")
    grid = fig.add_gridspec(1 + heat_rows + run_rows, columns,
                            height_ratios=[1.15] + [1] * heat_rows + [0.8] * run_rows)
    latency_ax = fig.add_subplot(grid[0, 0])
    peak_ax = fig.add_subplot(grid[0, 1], sharex=latency_ax)
    draw_sizes(latency_ax, peak_ax, maps)
    for n, series in enumerate(every):
        draw_heat_map(fig, fig.add_subplot(grid[1 + n // columns, n % columns]), series)
    if with_rounds:
        draw_level_over_run(fig.add_subplot(grid[1 + heat_rows, :]), with_rounds)
    return fig


def draw_several_curves(maps):
    """The figure of maps with several curves per buffer: for loaded maps, the latency
    and the peak reads in flight against the load's rate, a line per buffer; for maps
    measured on several CPUs together, per buffer the reads in flight against K of each
    CPU and of the machine, their sum."""
    loaded = [mlp_map for mlp_map in maps if mlp_map.loaded]
    machines = [(mlp_map, m) for mlp_map in maps for m in mlp_map.machine_curves]
    load_rows, columns = (1 if loaded else 0), 2
    rows = load_rows + math.ceil(len(machines) / columns)
    fig = new_figure(figsize=(12, 4.4 * rows), layout="constrained")
    grid = fig.add_gridspec(rows, columns)
    if loaded:
        axes = fig.add_subplot(grid[0, 0]), fig.add_subplot(grid[0, 1])
        draw_loaded_latency(axes, loaded)
    for n, (mlp_map, machine) in enumerate(machines):
        ax = fig.add_subplot(grid[load_rows + n // columns, n % columns])
        draw_machine_curve(ax, mlp_map, machine)
    return fig
