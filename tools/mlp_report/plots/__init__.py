"""The plots, a module per picture: the runs' curves; for maps the latency and reads in
flight against the size, a heat map per series and the machine's level over the run, or the
latency under a load and the reads in flight of CPUs measuring together; and beside them the
loaded latency against bandwidth, the chains' peak against the ceilings and, per size, the
chains' throughput against K; for TLB maps their own picture; for machine maps their
bandwidth-latency curves, their scaling and their core-to-core handoffs. The only part of
the report that needs matplotlib: the command imports it only when a plot is asked for."""

from mlp_report.plots.ceilings import draw_ceilings
from mlp_report.plots.core_to_core import draw_core_to_core
from mlp_report.plots.latency_bandwidth import draw_latency_bandwidth
from mlp_report.plots.machine_latency import draw_machine_latency_bandwidth
from mlp_report.plots.machine_scaling import draw_machine_scaling
from mlp_report.plots.map_figure import draw_map
from mlp_report.plots.runs import draw
from mlp_report.plots.throughput import draw_throughput
from mlp_report.plots.tlb import draw_tlb

__all__ = ["draw", "draw_map", "draw_latency_bandwidth", "draw_ceilings", "draw_throughput",
           "draw_tlb", "draw_machine_latency_bandwidth", "draw_machine_scaling",
           "draw_core_to_core"]
