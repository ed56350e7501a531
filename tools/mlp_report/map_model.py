"""The plain records of what the report figures of a map: its curves size by size, its
levels and series, the machine's level round by round and the curves summed or compared
across CPUs and load levels. Each is built whole, once."""

from dataclasses import dataclass, field

from mlp_report.model import Curve, MapDocument, StatedCurve

@dataclass(frozen=True)
class SizeFigures:
    """The curve of one buffer of a map: its chain counts at one size."""
    size_bytes: int
    cells: list                 # the curve's warm cells, K rising, then the running one
    curve: Curve                # of the warm cells
    unmeasured: list            # chain counts that have a cell but no sample
    large_page_fraction: float | None
    flags: dict                 # K -> why its cell does not count (see curves.cell_flags)
    running: float | None       # the running walk's time per read, where it counts
    running_differs: bool       # ... and it is off the warm K = 1's, past tolerance
    two_states: dict            # K -> (fast, slow) seconds per read of the cells whose
                                # samples fall in two states
    unsteady: dict              # K -> (lower, upper quartile) seconds per read of the
                                # unsteady cells (see curves.unsteady)
    slower_than_history: list   # chain counts slower than the machine's earlier runs
    core_limited: list          # chain counts whose cells mlp-map found limited by the core
    cpu: int | None             # the CPU that measured it, where said
    load_delay: int | None      # the background load's level; None: no load
    load_bytes_per_s: float | None  # the load's mean rate over the curve's samples (0 at
                                    # the no-load level); None: measured without a load
    independent: float | None = None    # seconds per line of the independent reads, of
    streaming: float | None = None      # the streaming read by the hardware's prefetchers
    prefetched_streaming: float | None = None   # alone and of the one prefetching each line
                                                # itself (version 8), where their cell counts
    writes: dict = field(default_factory=dict)  # write walk -> its seconds per line, where
                                                # its cell counts
    line_flags: dict = field(default_factory=dict)  # walk -> why its line read's cell does
                                                    # not count
    stated: StatedCurve | None = None   # what the document says of the curve (version 4)
    still_rising: bool | None = None    # the peak at the largest K, still rising: the
                                        # document's word (version 8), else by the same rule;
                                        # None where the curve has no peak

    @property
    def per_line(self):
        """Line walk -> its seconds per line, of those whose cell counts."""
        walks = {"independent": self.independent, "streaming": self.streaming,
                 "prefetched streaming": self.prefetched_streaming, **self.writes}
        return {walk: seconds for walk, seconds in walks.items() if seconds is not None}

    @property
    def streaming_ceiling(self):
        """Seconds per line of the faster of the two streaming reads, mlp-map's streaming
        ceiling: the streaming read's alone where the document has no prefetched one; None
        where neither counts."""
        return min((seconds for seconds in (self.streaming, self.prefetched_streaming)
                    if seconds is not None), default=None)


@dataclass(frozen=True)
class Level:
    """A plateau of the latency against size, with the step that ends it: the document's
    level (from version 4, see document_levels), else one the report finds by the steps."""
    name: str                   # "L1", "memory" (the document's); "level 3", "main memory"
    sizes: list                 # the sizes on the plateau
    latency: float              # median latency there (seconds)
    peak: float | None          # median peak reads in flight there
    ends_near: int | None       # bytes where the step after it crosses halfway
    reported: dict | None       # the reported cache it was named by
    # The document's level's, else medians over its sizes, where any has the figure: the
    # latency in core cycles (as the document gives it), the chains' bytes per second at
    # their peak, the independent and the two streaming reads' (as SizeFigures'), and per
    # write walk its bytes per second.
    latency_cycles: float | None = None
    peak_bytes_per_s: float | None = None
    independent_bytes_per_s: float | None = None
    streaming_bytes_per_s: float | None = None
    prefetched_streaming_bytes_per_s: float | None = None
    writes_bytes_per_s: dict = field(default_factory=dict)
    verdict: str | None = None          # mlp-map's, on what limits the chains (see
    verdict_evidence: str | None = None     # document_levels, levels.curves_verdicts), and
                                            # its split as
    sizes_agreeing: int | None = None       # StatedLevel has it (None where unknown)
    sizes_judged: int | None = None
    runner_up: str | None = None
    runner_up_sizes: int | None = None
    sizes_still_rising: int = 0         # of its sizes, those whose curve still rises

    @property
    def streaming_ceiling_bytes_per_s(self):
        """The faster of the two streaming reads' medians, as mlp-map's levels give their
        streaming ceiling: the streaming read's alone where the document has no prefetched
        one; None where neither counts."""
        return max((rate for rate in (self.streaming_bytes_per_s,
                                      self.prefetched_streaming_bytes_per_s)
                    if rate is not None), default=None)


@dataclass(frozen=True)
class Series:
    """One kernel and page size of a map, at one CPU and load level, size by size."""
    kernel: str
    pages: str
    cpu: int | None             # as its cells'
    load_delay: int | None
    condition: str              # "CPU 0", "no load", "load delay 100"...: where the map
                                # measured a buffer on several CPUs or load levels; else ""
    sizes: list                 # SizeFigures, smallest first
    levels: list                # Level, smallest first
    remarks: list               # where the curve and the reported caches disagree
    out_of_line: set            # sizes whose latency was disturbed, left out of the levels
    name: str                   # column and legend name (see maps.figured_map)
    levels_documented: bool = False     # the levels are the document's (from version 4)


@dataclass(frozen=True)
class Round:
    """One round of a map's interleaved sampling: how near its figures the machine was."""
    number: int                 # from 0
    start_s: float              # seconds from the start of the rounds to its first sample
    end_s: float                # ... to the end of its last sample
    ratio: float                # median over its samples of sample / the cell's figure


@dataclass(frozen=True)
class Map:
    """A map document with its short name, its series and the machine's level over it."""
    document: MapDocument
    label: str                  # short name (see inputs.labels)
    series: list                # Series, in the order their cells first come
    rounds: list | None         # Round, round by round (from version 2); None: not said
    loaded: bool                # measured under a background load, at levels
    cpus: list                  # the CPUs its cells name, rising ([] where none does)
    machine_curves: list        # MachineCurve, where several CPUs measured together


@dataclass(frozen=True)
class LoadedLatency:
    """One buffer of a loaded map at each load level: its loaded-latency curve."""
    kernel: str
    pages: str
    cpu: int | None
    size_bytes: int
    points: list                # SizeFigures, one per load level, the load's rate rising

