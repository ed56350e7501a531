// What the core's clock readings (run/clock_readings.h) say: each CPU's cycles stand on its own
// readings, for CPUs of one machine may run at different clocks (a big and a little core, or
// one the host holds back). Their spread says how far the cycles can be trusted, per CPU.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "map_run.h"

// A CPU's clock is trusted where half its readings at each load level lie within CLOCK_SPREAD
// of each other and no load level's median moves it more than that (docs/performance.md, the
// figures behind the constants).
inline constexpr double CLOCK_SPREAD = 0.05;

// Why a clock that was read is not trusted (reports/clock_text.h says it in words): half the
// readings of one load level spread wider than CLOCK_SPREAD, or a load level's median moved
// that far from the one without load.
enum class ClockDoubt { none, moved, changes_with_load };

struct ClockSummary {
    std::optional<double> hz;  // the median; none: no reading
    std::optional<double> lower_quartile_hz;
    std::optional<double> upper_quartile_hz;
    std::size_t readings = 0;
    bool trusted = false;
    ClockDoubt doubt = ClockDoubt::none;
    // moved: from the lower to the upper quartile of the load level whose readings spread;
    // changes_with_load: from the median without load to the one at the level that moved it.
    double doubt_from_hz = 0;
    double doubt_to_hz = 0;
    std::int64_t doubt_load_delay = 0;  // changes_with_load: that level's delay
};
// The clock of one slot of settings.cpus, from that CPU's readings alone; with ALL_CPUS, of
// all the CPUs' readings as one.
inline constexpr std::size_t ALL_CPUS = SIZE_MAX;
ClockSummary summarise_clock(const MapRun& run, std::size_t slot);

// Whether the CPUs' clocks are alike, so that one clock stands for them all (the readings of
// ALL_CPUS): each was read, and the fastest median lies within CLOCK_SPREAD of the slowest.
bool clocks_alike(const std::vector<ClockSummary>& clocks);

// A slot's clock at one load level: the median of its readings there, else of all its
// readings; none without a reading.
std::optional<double> clock_hz_at(const MapRun& run, std::size_t slot, std::size_t level);

// ns as cycles at the slot's clock at the load level; none where either is unknown.
std::optional<double> cycles_of(const MapRun& run, std::size_t slot, std::size_t level,
                                std::optional<double> ns);
