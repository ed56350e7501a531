// The loaded latency of each read/write mix: the measuring CPU's chains, one and its knee K,
// while every other CPU loads the memory with the mix, at levels found by a short search so
// that the machine's bandwidth (the load's and the chains') goes from idle to saturation in
// steps of at most LOADED_STEP_SHARE of the saturation.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "line_mixes.h"
#include "machine/workers.h"
#include "machine_run.h"

// The widest step the search leaves between two neighbouring points, of the saturation
// bandwidth: below the 15 % that a reader of the curve needs, with room for the machine's
// spread from one point to the next.
inline constexpr double LOADED_STEP_SHARE = 0.1;
// The widest step of one chain's latency, of the idle latency: where the latency takes off
// the curve is steep, and its points there decide the latencies at 50 % and 90 %.
inline constexpr double LATENCY_STEP_SHARE = 0.1;
// The fewest points a mix's curve has, and the most the search takes.
inline constexpr std::size_t LEAST_LOADED_POINTS = 10;
inline constexpr std::size_t MOST_LOADED_POINTS = 32;

// One mix's curve, its points in the order of the load: idle first, full speed last. With one
// CPU alone, its idle point only.
MixCurve measure_mix(MachineWorkers& workers, const LineMix& mix, std::uint32_t knee_chains,
                     int& lost_runs);

// The delay the search measures next: within the widest step between two points neighbouring in
// the load's order, or past the longest delay where that step is the one from idle. None when
// no step is wider than LOADED_STEP_SHARE of the saturation in bandwidth and LATENCY_STEP_SHARE
// of the idle latency in one chain's latency and the curve has its LEAST_LOADED_POINTS, or no
// step can be split. Points in the load's order, idle first.
std::optional<std::int64_t> next_delay(const std::vector<LoadedPoint>& points);
