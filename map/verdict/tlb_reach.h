// What a TLB map's samples say: the cost of the translation at each page count (the spread
// chains' time per read less the packed chains'), the reach of each TLB level, the cost of a
// walk, and the walks in flight.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "map_run.h"
#include "verdict/curves.h"

// A step of the translation's cost: a rise, at three grid points in a row, of at least
// TLB_STEP_CYCLES and of the cost before it again (the cost at least doubles): a second-level
// TLB's hit costs a few cycles more than a first level's, a walk several times a hit, and a
// walk whose page tables leave the caches several times one whose tables are in them.
inline constexpr double TLB_STEP_CYCLES = 3;
inline constexpr double TLB_STEP_FACTOR = 2;
// A cost of this many cycles or more is a walk: no TLB level takes so long to hit.
inline constexpr double WALK_LEAST_CYCLES = 16;
// Where the clock is not known, a cycle is taken to last this long: a slow clock, so that a
// step is not made of noise.
inline constexpr double UNKNOWN_CYCLE_NS = 1;
// The walks are measured at the first grid point this many times the last reach or more:
// there a TLB that keeps the pages a cycle reused last, or any of them at random, holds few
// of them, and nearly every read walks.
inline constexpr double WALK_REACH_FACTOR = 2;

struct TlbPointFigures {
    std::uint64_t pages = 0;
    std::uint64_t span_bytes = 0;
    std::optional<double> spread_ns;  // one chain's time per read; none: not measured
    std::optional<double> packed_ns;
    bool translated = false;        // both measured: the translation's cost is known
    double translation_ns = 0;      // spread less packed
    double translation_cycles = 0;  // where the clock is known
    bool spread_confirmed = false;
    bool packed_confirmed = false;
};

// A TLB level, or a step beyond the walk: where the translation's cost steps up.
struct TlbLevel {
    int level = 0;
    std::uint64_t reach_pages = 0;      // the last grid point at most halfway up the step
    std::uint64_t next_pages = 0;       // the grid point after it
    double cost_ns = 0;                 // the translation's cost up to the reach
    std::optional<double> cost_cycles;  // where the clock is known
    std::uint64_t stepped_pages = 0;    // where the rise ends
    double stepped_ns = 0;              // the cost there
    std::optional<std::uint32_t> reported_entries;  // none: nothing reported
    bool mismatch = false;  // the reported entries lie more than a grid step from the reach
};

// K chains' figures at the walks' point: the spread chains' and the packed ones'.
struct TlbChainCount {
    std::uint32_t k = 0;
    std::optional<double> spread_ns;  // time per read
    std::optional<double> spread_in_flight;
    std::optional<double> packed_ns;
    std::optional<double> packed_in_flight;
};

// A level the processor reports that no step of the grid matches: the grid ends too soon to
// see it (before GRID_STEP x GRID_STEP times its entries), or it is a mismatch, the cost coming
// to a walk's after the levels found, or no step matching it at all.
enum class UnmatchedReason { grid_too_short, after_walk, no_step };

struct UnmatchedTlb {
    ReportedTlb tlb;
    UnmatchedReason reason = UnmatchedReason::no_step;
};

struct TlbSummary {
    PageSize pages = PageSize::small;
    bool cycles_known = false;  // the clock was read: the figures in cycles hold
    std::vector<TlbPointFigures> points;
    std::vector<TlbLevel> levels;  // the TLB levels, up to the step to a walk
    bool walk_found = false;       // a step to a walk's cost lies in the grid
    // Steps beyond the walk's: the walks' page tables leaving a cache, the host's too.
    std::vector<TlbLevel> walk_steps;
    std::uint64_t walk_pages = 0;  // 0: no walk measured
    double walk_cost_ns = 0;       // the translation's cost at walk_pages
    double walk_cost_cycles = 0;
    CurveSummary walks;  // the spread chains' curve at walk_pages: its latency, peak and knee
    std::vector<TlbChainCount> chain_counts;
    // Levels the processor reports for these pages that no step of the grid matches: each
    // is a mismatch where the grid reaches a step beyond its entries, a note either way.
    std::vector<UnmatchedTlb> unmatched;
    // What the set-up could not measure, and why (TlbPageSize::notes); reports/tlb_notes.h
    // gives these, the walk steps and the unmatched levels as notes.
    std::vector<std::string> setup_notes;
};

// The steps of a translation cost over the grid (points not measured are left out): the
// reach, next point and cost before each step and where its rise ends, in order. `cycle_ns`
// is a cycle's length.
std::vector<TlbLevel> find_tlb_steps(const std::vector<TlbPointFigures>& points, double cycle_ns);

// Whether reported entries lie more than one grid step beyond the measured reach: below the
// grid point before `reach_pages`, or above the one after `next_pages`.
bool reach_mismatch(std::uint64_t reported_entries, std::uint64_t reach_pages,
                    std::uint64_t next_pages);

// The grid point where the walks are measured, of the points the summary was made of: the
// first WALK_REACH_FACTOR times the last reach or more; NO_TLB_POINT where no step to a walk
// was found or no point lies so far.
std::size_t choose_walks_point(const TlbSummary& summary);

TlbSummary summarise_tlb(const MapRun& run, std::size_t page_size);
