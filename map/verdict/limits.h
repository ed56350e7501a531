// What limits a curve's reads in flight, judged from the chains' peak beside the two ceilings
// that the buffer's other walks measure (map_run.h): independent reads, as many in flight as
// the core can track; streaming reads, the level's bandwidth for one core. In this order:
// - core: a size of the first cache level, or a chains' peak that reads at that level's pace
//   for its K (curves.h): the core's own registers and load ports;
// - page walk: on 4 KiB pages, the same size's chains on 2 MiB pages read PAGE_WALK_GAIN times
//   as fast or more (which needs neither ceiling: a level's bandwidth does not depend on the
//   page size);
// - bandwidth: the chains' peak comes within CEILING_SHARE of the streaming reads' rate, the
//   most that one core draws from the level with its widest loads;
// - reads in flight: the chains' peak comes within CEILING_SHARE of the independent reads' rate,
//   the misses the core can track;
// - core again where the chains stay below both: K chains keep fewer reads in flight than the
//   core could track, their loop and registers hold them back;
// - ceiling passed where the chains pass a ceiling by more than CEILING_PASS_TOLERANCE and no
//   other holds them: that ceiling is not the level's limit, nor is any other known.
// A ceiling that the chains pass by more than CEILING_PASS_TOLERANCE is no limit of theirs: it
// is not given as the level's, and the evidence says which ceilings the chains pass.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "map_run.h"
#include "verdict/curves.h"

inline constexpr double CEILING_SHARE = 0.8;
inline constexpr double PAGE_WALK_GAIN = 1.2;
inline constexpr double CEILING_PASS_TOLERANCE = 0.05;

enum class Limit { unknown, core, bandwidth, page_walk, reads_in_flight, ceiling_passed };

// "core", "bandwidth", "page walk", "reads in flight", "ceiling passed"; "" for unknown.
const char* limit_name(Limit limit);

// A curve's limit and the figures it rests on (reports/limit_evidence.h says them in words).
// Rates in bytes a second and shares of a ceiling; none: not reached in the judging.
struct CurveLimit {
    Limit limit = Limit::unknown;    // unknown: a chase curve without a peak or without ceilings
    bool first_level = false;        // a size of the first cache level
    std::uint32_t core_paced_k = 0;  // the peak's K, where it reads at the first level's pace
    std::optional<double> chains_bytes_per_s;
    std::optional<double> independent_bytes_per_s;
    std::optional<double> streaming_bytes_per_s;  // the streaming ceiling (curves.h)
    std::optional<double> large_pages_gain;       // page walk: how much faster on 2 MiB pages
    std::optional<double> of_streaming;           // the chains' rate over the streaming ceiling
    std::optional<double> of_independent;
    bool past_streaming = false;  // the chains pass the ceiling by more than the tolerance
    bool past_independent = false;
    // Judged from the machine's sums over the CPUs of --cpus (judge_machine_limit()), not
    // from one CPU's own figures.
    bool machine = false;
};
// The limit of a buffer's curve at a load level, from every buffer's curves (summarise_curve)
// at every load level, curves[buffer * load_levels + level]: its own and its size's on the
// other page size.
CurveLimit judge_limit(const MapRun& run, std::size_t buffer, std::size_t level,
                       const std::vector<CurveSummary>& curves);

// With --cpus, the limit of the machine's sums over the CPUs' buffers of one size from
// first_buffer on (summarise_machine()), by the same rules and thresholds as one CPU's curve:
// the machine's chains beside the machine's ceilings, and on 4 KiB pages its chains on 2 MiB
// pages (`on_large_pages`, null where that size was not measured so).
CurveLimit judge_machine_limit(const MapRun& run, std::size_t first_buffer,
                               const MachineSummary& machine, const MachineSummary* on_large_pages);
