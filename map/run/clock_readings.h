// The core's clock, read beside the samples so that latencies can be given in cycles: a chain
// of dependent integer adds takes one cycle an add on every current x86-64 and 64-bit ARM
// core, so adds over seconds is the clock. It is read before every visit, on each CPU that
// measures in it, between the samples rather than during them: a frequency that the memory's
// stalls move would differ, and a guest's host may move it at any time. What the readings say
// is verdict/clocks.h's.
#pragma once

#include <cstdint>

// A reading is the fastest of CLOCK_TRIES chains of CLOCK_ROUNDS rounds (32,768 adds, about
// 10 µs at 3 GHz; the three against a visit's milliseconds): an interrupt or the host taking
// the CPU only lengthens a chain, and one chain in three is seldom touched.
inline constexpr std::uint64_t CLOCK_ROUNDS = 512;
inline constexpr int CLOCK_TRIES = 3;

// One reading of the clock of the CPU this thread runs on, in Hz.
double read_core_clock_hz();
