"""The machine's level over the run: per round of the maps' sampling, the median of
sample / the cell's figure, against when the round began."""

from mlp_report.constants import SLACK


def draw_level_over_run(ax, maps):
    """A point per round at its start: the median of sample / the cell's figure."""
    for mlp_map in maps:
        ax.plot([r.start_s for r in mlp_map.rounds], [r.ratio for r in mlp_map.rounds],
                marker=".", label=mlp_map.label)
    ax.axhline(1, color="grey", linewidth=1)
    ax.axhline(SLACK, color="grey", linewidth=1, linestyle="--",
               label=f"disturbed above {SLACK}")
    ax.set_title("the machine's level over the run: per round, the median of sample / "
                 "the cell's figure", fontsize="medium", loc="left")
    ax.set_xlabel("seconds from the start of the rounds")
    ax.set_ylabel("sample / figure")
    ax.grid(True, alpha=0.3)
    ax.legend(fontsize="small", loc="best")
