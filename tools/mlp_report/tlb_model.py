"""The plain records of a TLB map (mlp-map --tlb, from version 7), as its document gives
them."""

from dataclasses import dataclass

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


