// What the core's clock readings (run/clock_readings.h) say: each CPU's cycles stand on its own
// readings, for CPUs of one machine may run at different clocks (a big and a little core, or
// one the host holds back). Their spread says how far the cycles can be trusted, per CPU.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "map_run.h"

// A CPU's clock is trusted where half its readings at each load level lie within CLOCK_SPREAD
// of each other and no load level's median moves it more than that (docs/performance.md, the
// figures behind the constants).
inline constexpr double CLOCK_SPREAD = 0.05;

struct ClockSummary {
    std::optional<double> hz;  // the median; none: no reading
    std::optional<double> lower_quartile_hz;
    std::optional<double> upper_quartile_hz;
    std::size_t readings = 0;
    bool trusted = false;
    std::string why_not_trusted;  // empty where trusted or unread
};
// The clock of one slot of settings.cpus, from that CPU's readings alone.
ClockSummary summarise_clock(const MapRun& run, std::size_t slot);

// A slot's clock at one load level: the median of its readings there, else of all its
// readings; none without a reading.
std::optional<double> clock_hz_at(const MapRun& run, std::size_t slot, std::size_t level);

// ns as cycles at the slot's clock at the load level; none where either is unknown.
std::optional<double> cycles_of(const MapRun& run, std::size_t slot, std::size_t level,
                                std::optional<double> ns);
