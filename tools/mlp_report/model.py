"""The plain records the report is made of: what was read, and what is figured from it.
Each is built whole, once."""

from dataclasses import dataclass, field


class InputError(Exception):
    """An input that is not a complete table or map; the message names the place."""


class OutputError(Exception):
    """An output that cannot be made."""


@dataclass(frozen=True)
class Table:
    """One table of 64 times, as read from a capture."""
    file: str           # the file as given, "-" for standard input
    title: str          # file name as given, with "(run N)" for later runs
    place: int          # 1 for the first run in its file
    mib: int            # buffer size from the progress line, which says MiB as "MB"
    line: int           # line number of the progress line
    texts: list         # the 64 times as printed

    @property
    def seconds(self):
        return [float(t) for t in self.texts]


@dataclass(frozen=True)
class Curve:
    """What one curve of times against chain counts says (see curves.latency_figures)."""
    ks: list            # the chain counts measured, rising
    seconds: list       # their times: a table's best of ten, a map cell's figure
    steps: list         # steps per chain, per K (a map calibrates them per cell)
    line_bytes: int     # cache line size assumed for bytes per second
    per_read: list      # seconds per dependent read, t(K) / (K x steps), per K
    flight: list        # reads in flight per K, the latency over its time per read; None
                        # where not computable or (in a map) the cell does not count
    disturbed: set      # measured chain counts left out of the figures below
    latency: float | None       # the least loaded latency, K x the time per read (the
                                # time each chain waits for its read), over the K that count
    latency_k: int | None       # ... and its K
    one_chain: float | None     # the time per read of K = 1, where it counts
    lone_chain_slower: bool     # one chain alone slower than the latency, past tolerance
    peak: float | None          # the most reads in flight, and where
    peak_k: int | None
    knee_k: int | None          # the first K reaching KNEE_SHARE of the peak
    reads_per_s: float | None   # at the peak, by Little's law


@dataclass(frozen=True)
class Run:
    """A table with its steps per chain, its short name and its curve."""
    table: Table
    steps: int          # steps per chain of the build
    label: str          # short name for legends and columns (see inputs.labels)
    curve: Curve


@dataclass(frozen=True)
class States:
    """A cell's samples in two states: the medians of the fast and the slow group."""
    fast_s: float
    slow_s: float
    slow_share: float | None    # of the samples in the slow group; None: not said (a CSV)


@dataclass(frozen=True)
class Cell:
    """One measured cell of a map: a kernel, page size, buffer size, chain count and walk."""
    kernel: str
    pages: str
    size_bytes: int
    k: int
    steps: int
    time_s: float | None        # the cell's figure (version 3's time_s, the best_s before);
                                # None: no sample was taken
    confirmed: bool             # samples of other rounds lie close to the figure
    walk: str = "warm"          # "warm": of the curve; "running": K = 1 walking on (version 3);
                                # "independent", "streaming": every line read, K = 1 (4),
                                # and "prefetched streaming" (8); WRITE_WALKS: every line
                                # written, K = 1 (6)
    fastest_s: float | None = None      # version 3: the fastest sample,
    median_s: float | None = None       # the median of all samples,
    states: States | None = None        # and their two states, where they fall in two
    lower_quartile_s: float | None = None   # the middle half of the samples, where said
    upper_quartile_s: float | None = None   # (None: no sample, or not said)
    unsteady: bool = False              # its quartiles UNSTEADY_RATIO apart or more: the
                                        # document's word, else from the quartiles
    large_page_fraction: float | None = None   # of the buffer, where reported
    slower_than_history: bool = False   # slower than earlier runs on the machine: a note
    reference_runs: int | None = None   # earlier runs behind that comparison
    core_limited: bool | None = None    # as fast as at the first cache level, where said
    samples_s: list | None = None       # from version 2: every sample,
    sample_rounds: list | None = None   # the round each was taken in,
    sample_times_s: list | None = None  # and when, in seconds from the start of the rounds
    cpu: int | None = None              # the CPU that measured it, where said
    load_delay: int | None = None       # the background load's level; None: no load
    load_bytes_per_s: float | None = None       # the load's mean rate over its samples
                                                # (0 at the no-load level); None: no --load
    sample_load_bytes_per_s: list | None = None     # ... and its rate over each sample
    sample_count: int | None = None     # a CSV's count of the samples it does not list

    @property
    def per_read(self):
        """Seconds per dependent read, time / (K x steps), or per line read for the walks
        that read every line; None without a sample."""
        return None if self.time_s is None else self.time_s / (self.k * self.steps)


@dataclass(frozen=True)
class StatedCurve:
    """What an mlp-map document says of one curve beyond what the report works out from its
    cells (from version 4): the cache level, the latency in cycles, the line reads and the
    verdict on what limits the chains."""
    level: str | None               # "L1", "L2"..., "last level" (where the last level's
                                    # reported size is not believed), "memory"; None: a size
                                    # between levels
    latency_cycles: float | None
    one_chain_cycles: float | None
    independent_per_read: float | None      # seconds per line read independently
    independent_bytes_per_s: float | None
    streaming_bytes_per_s: float | None     # None for the bytes kernel
    verdict: str | None             # one of VERDICTS; None where the figures allow none
    verdict_evidence: str | None    # a short text, where the document gives one
    # From version 6: the line reads' lines a second, and write walk -> its bytes per second
    # (only those the document gives a figure for).
    independent_lines_per_s: float | None = None
    streaming_lines_per_s: float | None = None
    writes_bytes_per_s: dict = field(default_factory=dict)
    # From version 8: whether the curve still rises at its peak (see STILL_RISING_GAIN); None:
    # not said (before version 8, or a CSV row of a curve without a peak).
    still_rising: bool | None = None


@dataclass(frozen=True)
class StatedLevel:
    """mlp-map's own summary of one cache level of a kernel, page size, CPU and load level
    (from version 4): medians over the level's sizes, the verdict its curves' most common."""
    name: str
    kernel: str
    pages: str
    cpu: int | None
    load_delay: int | None
    sizes: list
    latency: float | None           # seconds
    latency_cycles: float | None
    peak_bytes_per_s: float | None
    independent_bytes_per_s: float | None
    streaming_bytes_per_s: float | None
    verdict: str | None
    verdict_evidence: str | None
    # How many of its sizes have a verdict, and the verdict; the next most common verdict
    # and its sizes where they split (None and 0 where all agree). None each where the
    # document does not say.
    sizes_agreeing: int | None = None
    sizes_judged: int | None = None
    runner_up: str | None = None
    runner_up_sizes: int | None = None
    writes_bytes_per_s: dict = field(default_factory=dict)     # as StatedCurve's (version 6)


@dataclass(frozen=True)
class VectorForm:
    """The loads and stores of a version 6 map's streaming reads and writes."""
    name: str                   # "avx512", "avx2", "sse2", "neon", "sve", "plain"
    bytes: int | None           # of one load or store; None: not said (a CSV)
    widest: str | None          # the widest form the machine runs; None: not said (a CSV)
    forced: bool | None         # --vector chose a narrower one; None: not said (a CSV)


@dataclass(frozen=True)
class CoreClock:
    """A measuring CPU's clock as mlp-map read it (from version 4; one a CPU from 5)."""
    hz: float | None                # the median reading
    lower_quartile_hz: float | None
    upper_quartile_hz: float | None
    readings: int
    trusted: bool
    why_not_trusted: str | None
    cpu: int | None = None          # None before version 5, which read the first CPU alone


@dataclass(frozen=True)
class TlbPoint:
    """One point of a TLB map's grid: one chain's time per read over so many pages, each read
    on a page of its own (spread), and the same reads packed onto few pages (the control)."""
    pages: int
    span_bytes: int
    spread_ns: float | None         # None: does not count
    control_ns: float | None
    translation_ns: float | None    # spread - control; None where either is None
    translation_cycles: float | None    # ... at the TLB map's clock; None where unknown
    spread_confirmed: bool
    control_confirmed: bool


@dataclass(frozen=True)
class TlbLevel:
    """A TLB level whose reach the grid shows: the last point before the cost steps up."""
    level: int
    reach_pages: int
    reach_bytes: int
    next_pages: int             # the grid point after the reach
    cost_ns: float              # the translation's cost on the plateau up to the reach
    cost_cycles: float | None
    reported_entries: int | None    # None: nothing reported for this level and page size
    mismatch: bool              # the reported entries lie more than one grid step from the reach


@dataclass(frozen=True)
class TlbWalk:
    """The translation's cost where every read walks, the page tables in the caches."""
    pages: int
    cost_ns: float
    cost_cycles: float | None


@dataclass(frozen=True)
class TlbFlight:
    """K chains over the walks' pages: each chain's time per read and the walks in flight,
    spread and packed (None where the cell does not count)."""
    k: int
    ns_per_read: float | None
    in_flight: float | None
    control_ns_per_read: float | None
    control_in_flight: float | None


@dataclass(frozen=True)
class WalksInFlight:
    """How many page walks K spread chains keep going at once, beyond the last reach."""
    pages: int
    latency_ns: float | None    # the least per-chain latency, K x t(K), and its K
    latency_k: int | None
    peak: float | None          # the most walks in flight (never above K), and its K
    peak_k: int | None
    knee_k: int | None          # the fewest K reaching KNEE_SHARE of the peak
    curve: list                 # TlbFlight, K rising


@dataclass(frozen=True)
class TlbPages:
    """The TLB map of one page size."""
    page_size: str              # "4k", "2m"
    page_bytes: int
    large_page_fraction: float | None   # of the spread chains' memory on 2 MiB pages
    control_page_size: str      # the packed control's pages
    control_line_stride_bytes: int
    largest_pages: int          # the grid's last point
    points: list                # TlbPoint, pages rising
    levels: list                # TlbLevel, in order
    walk: TlbWalk | None
    walks_in_flight: WalksInFlight | None
    notes: list                 # what could not be measured, and why


@dataclass(frozen=True)
class ReportedTlb:
    """A data TLB as the processor's identification gives it."""
    level: int
    page_size: str
    entries: int
    ways: int                   # 0: fully associative


@dataclass(frozen=True)
class TlbMap:
    """The TLB map of a version 7 document."""
    guest: bool                 # under a hypervisor: a walk may be two-dimensional
    clock_hz: float | None      # the measuring CPU's clock; None: unknown (so no cycles)
    reported_source: str        # "" where the processor reports nothing
    reported: list              # ReportedTlb
    chains: list                # the K of the walks-in-flight curves
    pages: list                 # TlbPages, "4k" first


@dataclass(frozen=True)
class MapDocument:
    """An mlp-map JSON document or CSV of cells, as read."""
    file: str                   # as given, "-" for standard input
    title: str                  # as given, "stdin" for standard input
    context: dict | None        # None for the CSV, which carries none
    complete: bool | None
    stopped_by: str | None
    cells: list
    load: dict | None = None    # the background load's settings; None: none, or a CSV
    # From version 4: (kernel, pages, size, cpu, load level) -> StatedCurve, the document's
    # levels (StatedLevel; None where it has none, or a CSV), its core clocks (a CoreClock
    # per measuring CPU; empty where it has none, or a CSV) and the shares its verdicts go by.
    stated_curves: dict = field(default_factory=dict)
    stated_levels: list | None = None
    core_clocks: list = field(default_factory=list)
    ceiling_share: float | None = None
    page_walk_gain: float | None = None
    # From version 6: the vector form of its streaming reads and writes (a CSV gives its name
    # alone), and the write ceilings its settings name (None where they name none, or a CSV).
    vector_form: VectorForm | None = None
    write_ceilings: list | None = None
    # From version 8: the share by which the chains pass a ceiling that is then none of their
    # limits, and the gain at the peak past which a curve still rises (None where not said);
    # and for the quick map (mlp-map --quick) the fixed number of samples of each cell (None
    # for any other map).
    ceiling_pass_tolerance: float | None = None
    still_rising_gain: float | None = None
    quick_samples: int | None = None
    # From version 7: the TLB map of an `mlp-map --tlb` run (whose cells are none); None in
    # every other map.
    tlb: TlbMap | None = None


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
    """A plateau of the latency against size, with the step that ends it."""
    name: str                   # "L1", "level 3", "main memory"
    sizes: list                 # the sizes on the plateau
    latency: float              # median latency there (seconds)
    peak: float | None          # median peak reads in flight there
    ends_near: int | None       # bytes where the step after it crosses halfway
    reported: dict | None       # the reported cache it was named by
    # Medians over its sizes, where any has the figure: the latency in core cycles (as the
    # document gives it), the chains' bytes per second at their peak, the independent and
    # the two streaming reads' (as SizeFigures'), and per write walk its bytes per second.
    latency_cycles: float | None = None
    peak_bytes_per_s: float | None = None
    independent_bytes_per_s: float | None = None
    streaming_bytes_per_s: float | None = None
    prefetched_streaming_bytes_per_s: float | None = None
    writes_bytes_per_s: dict = field(default_factory=dict)
    verdict: str | None = None          # mlp-map's, on what limits the chains (see
    verdict_evidence: str | None = None     # levels.level_verdicts), and its split as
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
class MachineCurve:
    """The reads in flight of one buffer size and load level summed over the CPUs that
    measured it together: the machine's total."""
    kernel: str
    pages: str
    size_bytes: int
    load_delay: int | None
    cpus: list
    ks: list                    # the chain counts every CPU measured, rising
    flight: list                # per K the sum; None where a CPU's cell does not count
    peak: float | None
    peak_k: int | None


@dataclass(frozen=True)
class LoadedLatency:
    """One buffer of a loaded map at each load level: its loaded-latency curve."""
    kernel: str
    pages: str
    cpu: int | None
    size_bytes: int
    points: list                # SizeFigures, one per load level, the load's rate rising

