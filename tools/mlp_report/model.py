"""The plain records of what the report reads: the tables, the map documents and their
cells, and the curve figured from a table or a buffer's cells. Each is built whole, once."""

from dataclasses import dataclass, field

from mlp_report.constants import (KNEE_SHARE, LONE_CHAIN_TOLERANCE, RUNNING_TOLERANCE,
                                  STILL_RISING_GAIN, UNSTEADY_RATIO)
from mlp_report.machine_model import MachineMap
from mlp_report.tlb_model import TlbMap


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
    flags: tuple | None = None          # from version 3: why it does not count, as its
                                        # document says; None: not said (figured here)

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
    # From version 8: the prefetched streaming reads' median, and how many of its sizes
    # still rise at their peak (None each where the document does not say).
    prefetched_streaming_bytes_per_s: float | None = None
    sizes_still_rising: int | None = None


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
class Thresholds:
    """The shares and tolerances the report figures a curve by where its input gives no
    figure: those of the document's settings, the package's constants where they say none
    (a CSV, and the versions before mlp-map wrote them)."""
    knee_share: float = KNEE_SHARE
    lone_chain_tolerance: float = LONE_CHAIN_TOLERANCE
    running_tolerance: float = RUNNING_TOLERANCE
    still_rising_gain: float = STILL_RISING_GAIN
    unsteady_ratio: float = UNSTEADY_RATIO


@dataclass(frozen=True)
class DocumentCurve:
    """What an entry of a JSON document's curves gives of a buffer's figures (from version
    3), each None where the entry has no such member: the report figures those itself. The
    latency and one chain's time per read in seconds, as Curve has them."""
    latency: float | None = None
    latency_k: int | None = None
    one_chain: float | None = None
    lone_chain_slower: bool | None = None
    peak: float | None = None
    peak_k: int | None = None
    knee_k: int | None = None
    running: float | None = None
    running_differs: bool | None = None
    given: frozenset = frozenset()      # the fields above the entry has (a null included)
    # From version 4: line walk -> bytes per second of its ceiling, of the members the entry
    # has (None: its cell does not count), in mlp-map's lines of LINE_BYTES.
    ceilings_bytes_per_s: dict = field(default_factory=dict)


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
    # From version 9: the machine map of an `mlp-map --machine` run (whose cells are none);
    # None in every other map.
    machine: MachineMap | None = None
    # From version 3: (kernel, pages, size, cpu, load level) -> DocumentCurve of its curves;
    # the machine curves it gives (MachineCurve, None where it has no such member); and the
    # thresholds of its settings.
    document_curves: dict = field(default_factory=dict)
    machine_curves: list | None = None
    thresholds: Thresholds = Thresholds()


