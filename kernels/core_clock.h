// A chain of dependent integer adds, for the core's clock. On every current x86-64 and 64-bit
// ARM core an integer add takes one cycle and each add here waits on the one before, so the
// chain runs one add a cycle, whatever the width of the core: a caller that times
// dependent_adds(rounds, step) over `seconds` takes the clock as
//
//   (rounds * ADDS_PER_ROUND) / seconds   cycles a second,
//
// and gives the latencies it measures in cycles. The loop's own counter and branch run beside
// the chain on other units. Time a call of many rounds (thousands): the chains of two calls
// wait on nothing from one another, and a core overlaps short ones.
#pragma once

#include <cstdint>

// The adds of one pass of the loop: enough that the loop's counter and branch never hold the
// chain back.
inline constexpr std::uint32_t ADDS_PER_ROUND = 64;

// Adds `step` to a value starting at 0, rounds * ADDS_PER_ROUND times one after another, and
// returns the value: rounds * ADDS_PER_ROUND * step, modulo 2^64.
std::uint64_t dependent_adds(std::uint64_t rounds, std::uint64_t step);
