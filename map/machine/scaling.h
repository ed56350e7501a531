// The machine's streaming reads and chains on 1, 2, 4, ... and all the CPUs of the run: each
// figure the total of one shared interval in which every CPU keeps working (time_bound.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "machine/workers.h"
#include "machine_run.h"

// 1, 2, 4, ... below `cpus`, then `cpus`.
std::vector<std::size_t> scaling_counts(std::size_t cpus);

// The chains are knee_chains on each CPU; points of the counts measured before an interrupt.
std::vector<ScalingPoint> measure_scaling(MachineWorkers& workers, const std::vector<int>& cpus,
                                          std::uint32_t knee_chains, int& lost_runs);
