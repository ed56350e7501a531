// The time to hand a modified line from one CPU to another: two CPUs write one line in turn,
// each waiting for the other's write, and half the round trip is one handoff. Every pair is
// measured in each of HANDOFF_ROUNDS rounds, in a fresh order each round, so that a change of
// the machine in between (a hypervisor moving its virtual CPUs) shows as rounds that disagree
// rather than as a matrix of two moments.
#pragma once

#include "machine/workers.h"
#include "machine_run.h"

inline constexpr int HANDOFF_ROUNDS = 5;
// The whole matrix's time, whatever the CPUs: a machine of 192 CPUs takes fewer round trips a
// pair.
inline constexpr double HANDOFF_BUDGET_S = 15;

// Round trips a pair takes in each round, from the number of pairs: within the budget, at
// about a microsecond each, between bounds that keep one trip's noise out and a large
// machine's matrix within the budget.
std::uint64_t handoff_trips(std::size_t pairs);

HandoffMatrix measure_handoffs(MachineWorkers& workers, std::uint64_t seed);
