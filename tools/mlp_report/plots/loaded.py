"""The latency under a load: per buffer of the loaded maps, its latency and peak reads in
flight against the background load's rate."""

import math

from mlp_report.formatting import short_size
from mlp_report.plots.common import plain_numbers
from mlp_report.several_curves import loaded_latencies


def draw_loaded_latency(axes, loaded):
    latency_ax, peak_ax = axes
    for mlp_map in loaded:
        several_kinds = len({(s.kernel, s.pages) for s in mlp_map.series}) > 1
        for across_loads in loaded_latencies(mlp_map):
            # A level without the load's rate (not measured) has no place on the line.
            points = [buffer for buffer in across_loads.points
                      if buffer.load_bytes_per_s is not None]
            if not points:
                continue
            label = " ".join(part for part in (
                len(loaded) > 1 and mlp_map.label,
                several_kinds and f"{across_loads.kernel} {across_loads.pages}",
                len(mlp_map.cpus) > 1 and f"CPU {across_loads.cpu}",
                short_size(across_loads.size_bytes)) if part)
            load_gbps = [buffer.load_bytes_per_s / 1e9 for buffer in points]
            (line,) = latency_ax.plot(load_gbps, [math.nan if buffer.curve.latency is None
                                                  else buffer.curve.latency * 1e9
                                                  for buffer in points], marker=".", label=label)
            peak_ax.plot(load_gbps, [math.nan if buffer.curve.peak is None else buffer.curve.peak
                                     for buffer in points], marker=".", color=line.get_color(),
                         label=label)
    latency_ax.set_yscale("log")
    plain = plain_numbers()
    latency_ax.yaxis.set_major_formatter(plain)
    latency_ax.yaxis.set_minor_formatter(plain)
    latency_ax.set_title("latency under the load: the least K x ns per read")
    latency_ax.set_ylabel("ns each chain waits for its read")
    peak_ax.set_title("peak reads in flight under the load")
    peak_ax.set_ylabel("reads in flight")
    peak_ax.set_ylim(bottom=0)
    for ax in axes:
        ax.set_xlabel("background load (GB/s)")
        ax.grid(True, alpha=0.3)
        if ax.get_lines():      # none where no level has the load's rate
            ax.legend(fontsize="small", loc="best")
