// The measuring CPU alone on main memory, at the chain counts of ONE_CORE_CHAINS: the curve
// from which the knee K of the machine's chains comes.
#pragma once

#include <cstdint>
#include <vector>

#include "machine/workers.h"
#include "machine_run.h"

// Runs of each chain count, alternating in rounds; empty points where an interrupt came.
std::vector<OneCorePoint> measure_one_core(MachineWorkers& workers, int& lost_runs);

// The fewest chains whose bytes a second reach KNEE_SHARE of the curve's most; 1 on a curve
// without points.
std::uint32_t knee_chains(const std::vector<OneCorePoint>& curve);
