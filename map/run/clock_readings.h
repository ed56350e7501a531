// The core's clock, read beside the samples so that latencies can be given in cycles: a chain
// of dependent integer adds takes one cycle an add on every current x86-64 and 64-bit ARM
// core, so adds over seconds is the clock. It is read before every visit, on each CPU that
// measures in it, between the samples rather than during them: a frequency that the memory's
// stalls move would differ, and a guest's host may move it at any time. Each CPU's cycles
// stand on its own readings, for CPUs of one machine may run at different clocks (a big and
// a little core, or one the host holds back). Its spread says how far the cycles can be
// trusted, per CPU.
#pragma once

#include <cstddef>
#include <string>

#include "map_run.h"

// A reading is the fastest of CLOCK_TRIES chains of CLOCK_ROUNDS rounds (32,768 adds, about
// 10 µs at 3 GHz; the three against a visit's milliseconds): an interrupt or the host taking
// the CPU only lengthens a chain, and one chain in three is seldom touched.
inline constexpr std::uint64_t CLOCK_ROUNDS = 512;
inline constexpr int CLOCK_TRIES = 3;

// A CPU's clock is trusted where half its readings at each load level lie within CLOCK_SPREAD
// of each other and no load level's median moves it more than that (docs/performance.md, the
// figures behind the constants).
inline constexpr double CLOCK_SPREAD = 0.05;

// One reading of the clock of the CPU this thread runs on, in Hz.
double read_core_clock_hz();

struct ClockSummary {
    double hz = -1;  // the median; negative: no reading
    double lower_quartile_hz = -1;
    double upper_quartile_hz = -1;
    std::size_t readings = 0;
    bool trusted = false;
    std::string why_not_trusted;  // empty where trusted or unread
};
// The clock of one slot of settings.cpus, from that CPU's readings alone.
ClockSummary summarise_clock(const MapRun& run, std::size_t slot);

// A slot's clock at one load level: the median of its readings there, else of all its
// readings; negative: none.
double clock_hz_at(const MapRun& run, std::size_t slot, std::size_t level);

// ns as cycles at the slot's clock at the load level; negative where either is unknown.
double cycles_of(const MapRun& run, std::size_t slot, std::size_t level, double ns);
