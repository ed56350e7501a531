// Which CPUs share a cache, read from the time each pair takes to hand a modified line over,
// and how that compares with the caches the system reports.
//
// The rule: a pair's handoff is the median of its rounds (both ways), and sorted, a jump of
// GAP_RATIO or more between neighbouring pairs is a boundary, whose tier groups the CPUs linked
// by pairs below it. The pairs above the last boundary (all of them where there is none) share
// a cache only where nine in ten of them are below SHARED_CACHE_MEMORY_RATIO times the memory's
// latency (SHARED_BAND_QUANTILE):
// then all the CPUs are one more tier; where there was no boundary and they are slower, every
// CPU is a group of its own; without the memory's latency they tell nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "machine_run.h"
#include "system/system.h"

// The handoffs of one sharing differ by less than this between neighbouring pairs, the next
// sharing's cost at least this much more: SMT siblings 10-20 ns against a shared cache's
// 30-50, within an AMD CCX 35-49 against 155-207 across, within an Intel socket 50-80 against
// 130-200 across.
inline constexpr double GAP_RATIO = 1.5;
// A line handed through a cache both CPUs share comes faster than one read from memory, even
// over a large mesh (50-80 ns against 90); one handed between dies or sockets comes at the
// memory's pace or slower (130-200 ns across sockets, 155-207 across CCXs, against 90-120).
inline constexpr double SHARED_CACHE_MEMORY_RATIO = 1.0;
// The band is judged by its slow pairs, all but the slowest tenth: a band half of whose pairs
// go as slowly as the memory (across dies, with the fast ones near the boundary) is no shared
// cache, and one disturbed pair does not undo one.
inline constexpr double SHARED_BAND_QUANTILE = 0.9;

// n * n, each the median over the rounds that measured it; none where none did.
std::vector<std::optional<double>> median_matrix_ns(const HandoffMatrix& handoffs);

// The CPUs linked by pairs whose handoffs are below below_ns, each group sorted, the groups by
// their first CPU; a CPU with no such pair is a group of its own.
struct HandoffTier {
    double below_ns = 0;
    std::vector<std::vector<int>> groups;
    // Measured pairs within a group that are not themselves below below_ns: the group holds
    // them only through others, as when groups move between rounds.
    int chained_pairs = 0;
};

// One cache level as the system reports it for the run's CPUs: the distinct sets of them that
// share an instance, and whether some tier's groups are exactly these, with no chained pair.
struct ReportedGroups {
    int level = 0;
    std::vector<std::vector<int>> groups;    // sorted as a tier's
    std::vector<std::uint64_t> sizes_bytes;  // each group's instance; 0: not reported
    bool handoffs_agree = false;
};

struct CacheGroups {
    std::vector<HandoffTier> tiers;  // finest first; empty: the handoffs tell no structure
    // The levels that the system reports shared by more than one of the run's CPUs; where none
    // is, the deepest, per CPU. Only levels that every CPU of the run reports its sharers of.
    std::vector<ReportedGroups> reported;
    // Pairs with rounds on both sides of a boundary between tiers: the groups moved during the
    // run (or a round was disturbed).
    int unsteady_pairs = 0;
};

// The groups of the handoffs, and the system's caches (caches_per_cpu indexed as
// handoffs.cpus; another size: none reported) against them. memory_latency_ns: an idle read
// from memory, without a page walk (large pages); none where not known.
CacheGroups cache_groups(const HandoffMatrix& handoffs,
                         const std::vector<std::vector<CacheLevel>>& caches_per_cpu,
                         std::optional<double> memory_latency_ns);
