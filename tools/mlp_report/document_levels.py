"""A map series' levels as its document gives them (from version 4): their sizes, names,
figures and verdicts are mlp-map's; the report adds what the document does not say, the
median peak reads in flight and, where the report's own steps find the same level, where it
ends and the reported cache it is named by."""

from mlp_report.levels import level_of, usable_sizes
from mlp_report.map_model import Level


def documented_levels(sizes, out_of_line, stated_levels, found_levels):
    """The Levels of the document's levels of a series (stated_levels), in its order: a
    level none of whose sizes has a latency here is left out. found_levels: the report's own,
    by their steps (none for the quick map, whose one size a level leaves no steps)."""
    usable = {buffer.size_bytes: buffer for buffer in usable_sizes(sizes, out_of_line)}
    found = {frozenset(level.sizes): level for level in found_levels}
    levels = []
    for stated in stated_levels:
        on_level = [usable[size] for size in stated.sizes if size in usable]
        if on_level:
            levels.append(documented_level(stated, level_of(stated.name, on_level, None),
                                           found.get(frozenset(stated.sizes))))
    return levels


def documented_level(stated, figured, same_found):
    """The Level of a StatedLevel: its figures the document's, the peak reads in flight
    (which it does not give) figured, and the latency and sizes still rising figured where
    it has none; same_found: the report's level of the same sizes, or None."""
    return Level(
        name=stated.name, sizes=stated.sizes,
        latency=figured.latency if stated.latency is None else stated.latency,
        peak=figured.peak, ends_near=same_found and same_found.ends_near,
        reported=same_found and same_found.reported, latency_cycles=stated.latency_cycles,
        peak_bytes_per_s=stated.peak_bytes_per_s,
        independent_bytes_per_s=stated.independent_bytes_per_s,
        streaming_bytes_per_s=stated.streaming_bytes_per_s,
        prefetched_streaming_bytes_per_s=stated.prefetched_streaming_bytes_per_s,
        writes_bytes_per_s=stated.writes_bytes_per_s, verdict=stated.verdict,
        verdict_evidence=stated.verdict_evidence, sizes_agreeing=stated.sizes_agreeing,
        sizes_judged=stated.sizes_judged, runner_up=stated.runner_up,
        runner_up_sizes=stated.runner_up_sizes,
        sizes_still_rising=figured.sizes_still_rising if stated.sizes_still_rising is None
        else stated.sizes_still_rising)
