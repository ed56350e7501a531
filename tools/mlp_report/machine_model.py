"""The plain records of a machine map (mlp-map --machine, from version 9), as its document
gives them: rates in bytes per second, times in ns, None for a figure not measured."""

from dataclasses import dataclass


@dataclass(frozen=True)
class OneCorePoint:
    """K chains on one core, main memory: the curve its knee K is read from."""
    chains: int
    latency_ns: float | None
    bytes_per_s: float | None


@dataclass(frozen=True)
class ScalingPoint:
    """So many CPUs at once: all of them streaming, then all running chains."""
    cpus: int
    streaming_bytes_per_s: float | None
    chains_bytes_per_s: float | None
    least_cpu_share: float | None   # each CPU's streaming over the shared interval, as a
    most_cpu_share: float | None    # fraction of the total: the least and the most
    steal_fraction: float | None
    flags: list                     # "stolen"


@dataclass(frozen=True)
class MachineVerdict:
    """What limits the machine's chains: its bandwidth or the reads in flight."""
    limit: str
    cpus: int | None            # the fewest CPUs whose chains reach 0.8 of the all-CPU
                                # streaming; None: none do
    chains_share: float | None  # all CPUs' chains / all CPUs' streaming


@dataclass(frozen=True)
class LoadedPoint:
    """The measuring CPU's chains beside the other CPUs' load at one delay."""
    delay: int | None           # the load's delay; None at the idle point (no load)
    load_bytes_per_s: float | None
    machine_bytes_per_s: float | None   # the load's and the knee chains' own
    latency_ns: float | None    # per read, of each of the knee K chains
    one_chain_ns: float | None  # one chain's: the loaded latency as MLC-style tools give it


@dataclass(frozen=True)
class MixCurve:
    """The bandwidth-latency curve of one read/write mix of the load."""
    mix: str                    # "read", "3:1", "2:1", "1:1", "write"
    reads: int
    writes: int
    points: list                # LoadedPoint in the order of the load: idle first, then the
                                # delay falling to 0 (full speed); near saturation the
                                # bandwidth may fall back while the latency climbs
    saturation_bytes_per_s: float | None
    idle_latency_ns: float | None
    latency_at_half_ns: float | None        # one chain's, at 50 % and 90 % of saturation
    latency_at_90_percent_ns: float | None
    reads_in_flight: float | None   # by Little's law at saturation
    steal_fraction: float | None
    flags: list


@dataclass(frozen=True)
class EvictionLoad:
    """One chain's time over the buffer while these sharers of the cache stream."""
    cpus: list                  # none: no such sharer, nothing measured
    loaded_ns: float | None
    evicted: bool | None


@dataclass(frozen=True)
class Eviction:
    """Whether the sharers the system names evict the measuring CPU's buffer (half the
    cache) from it: those in its group of handoffs, and those outside it, whose verdict tests
    the system's claim."""
    buffer_bytes: int
    alone_ns: float | None
    group: EvictionLoad
    others: EvictionLoad


@dataclass(frozen=True)
class CacheGroups:
    """CPUs grouped by what they share: by the handoffs between them (below a time), or by a
    cache level as the system reports it."""
    source: str                 # the document's "from": "handoffs" or "system"
    groups: list                # lists of CPUs
    below_ns: float | None = None       # handoffs: a pair faster than this shares a group,
    chained_pairs: int | None = None    # the pairs grouped only through others, the pairs
    unsteady_pairs: int | None = None   # on both sides of it in different rounds
    level: str | None = None            # system: the cache level, its size per group (0:
    sizes_bytes: list | None = None     # not reported), whether the handoffs' groups agree
    handoffs_agree: bool | None = None  # (None: no handoffs to hold it against) and its
    eviction: Eviction | None = None    # eviction check


@dataclass(frozen=True)
class MachineMap:
    """The machine map of a version 9 document."""
    cpus: list                  # the run's CPUs in order; the first measures the latency
    measuring_cpu: int
    buffer_bytes: int           # each CPU's own buffer
    pages: str                  # "4k" or "2m"
    large_page_fraction: float | None   # of the measuring CPU's buffer
    knee_chains: int | None     # one core's knee K on main memory
    one_core: list              # OneCorePoint
    scaling: list               # ScalingPoint, the CPUs rising
    saturation_cpus: int | None     # where the streaming stops growing; None: still growing
    verdict: MachineVerdict | None
    loaded_latency: list        # MixCurve, in the document's order
    core_to_core_ns: list       # rows from cpus[i], columns to cpus[j]; None on the
                                # diagonal; [] where no pair was measured
    core_to_core_steal_fraction: float | None
    core_to_core_flags: list    # "stolen"
    cache_groups: list          # CacheGroups
    lost_runs: int              # timed runs whose thread lost its CPU to other work in every
                                # try: their figures slower than the memory's

    @property
    def finest_handoffs(self):
        """The handoff groups of the lowest time: the tightest the handoffs make."""
        tiers = [g for g in self.cache_groups if g.source == "handoffs"]
        return min(tiers, key=lambda g: (g.below_ns is None, g.below_ns or 0), default=None)

    @property
    def flagged(self):
        """Whether any figure of the map is flagged (stolen) or slower for runs that lost
        their CPU."""
        return bool(self.core_to_core_flags or self.lost_runs
                    or any(entry.flags for entry in self.scaling + self.loaded_latency))
