"""The machine maps' core-to-core handoffs: per machine a heat map of the ns from the row's
CPU to the column's, the CPUs ordered so that each group of the finest handoff tier is
contiguous, and those groups outlined."""

import math

from matplotlib.patches import Rectangle

from mlp_report.plots.common import machine_maps, new_figure

# Each cell's ns written where the CPUs are this few or fewer.
WRITTEN_UP_TO = 16


def grouped_order(machine):
    """(the indices into cpus in the order drawn, the groups as (first, count) in it): the
    finest handoff tier's groups one after another, each in the run's order, then the CPUs
    in none."""
    tier = machine.finest_handoffs
    place = {cpu: i for i, cpu in enumerate(machine.cpus)}
    order, spans = [], []
    for group in (tier.groups if tier else []):
        members = sorted(place[cpu] for cpu in set(group) if place[cpu] not in order)
        if members:
            spans.append((len(order), len(members)))
            order += members
    order += [i for i in range(len(machine.cpus)) if i not in order]
    return order, spans


def draw_core_to_core(maps):
    """A heat map per machine map, two to a row."""
    machines = machine_maps(maps)
    columns = min(2, max(1, len(machines)))
    rows = math.ceil(max(1, len(machines)) / columns)
    # Room for each cell's ns to be read, however many the CPUs.
    most = max([len(machine.cpus) for _, machine in machines], default=1)
    side = max(5.5, 0.4 * most + 1.5)
    fig = new_figure(figsize=((side + 1) * columns + 0.5, side * rows), layout="constrained")
    axes = list(fig.subplots(rows, columns, squeeze=False).flat)
    for ax in axes[len(machines):]:
        ax.remove()
    # One colour scale from 0, so that the machines' colours compare.
    top = max([value for _, machine in machines for row in machine.core_to_core_ns
               for value in row if value is not None], default=1)
    for ax, (label, machine) in zip(axes, machines):
        draw_matrix(fig, ax, label, machine, top)
    fig.suptitle("core-to-core handoffs: ns from the row's CPU to the column's,\nthe CPUs "
                 "that hand off fastest outlined together", fontsize="medium")
    return fig


def draw_matrix(fig, ax, label, machine, top):
    """The machine's handoffs on a colour scale from 0 to top, each written where the CPUs
    are few; or, without a pair, why."""
    matrix = machine.core_to_core_ns
    if not matrix:
        ax.set_axis_off()
        why = "one CPU, no pair" if len(machine.cpus) < 2 else "not measured"
        ax.text(0.5, 0.5, f"{label}: no core-to-core handoffs ({why})", ha="center",
                va="center", transform=ax.transAxes)
        return
    order, spans = grouped_order(machine)
    values = [[math.nan if matrix[i][j] is None else matrix[i][j] for j in order]
              for i in order]
    image = ax.imshow(values, cmap="viridis", interpolation="nearest", vmin=0, vmax=top)
    fig.colorbar(image, ax=ax, label="handoff (ns)", pad=0.01)
    ax.set_facecolor("lightgrey")   # the diagonal, and pairs not measured
    names = [str(machine.cpus[i]) for i in order]
    ax.set_xticks(range(len(order)), names)
    ax.set_yticks(range(len(order)), names)
    if len(order) <= WRITTEN_UP_TO:
        for r, row in enumerate(values):
            for c, value in enumerate(row):
                if not math.isnan(value):
                    ax.text(c, r, f"{value:.0f}", ha="center", va="center", fontsize="x-small",
                            color="black" if value > top * 0.6 else "white")
    for first, count in spans:
        ax.add_patch(Rectangle((first - 0.5, first - 0.5), count, count, fill=False,
                               edgecolor="red", linewidth=2))
    tier = machine.finest_handoffs
    grouped = f", grouped by handoffs below {tier.below_ns:.0f} ns" \
        if tier and tier.below_ns is not None else ""
    ax.set_xlabel("to CPU")
    ax.set_ylabel("from CPU")
    ax.set_title(f"{label}{grouped}", fontsize="medium", loc="left")
