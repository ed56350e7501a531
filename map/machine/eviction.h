// Whether a cache the system reports shared is shared: a buffer of half its size, read by one
// chain of the measuring CPU alone, then while the CPUs said to share the cache stream through
// their own buffers far beyond it, those in the measuring CPU's group of handoffs and the rest
// apart. CPUs that share the cache evict the buffer, and its reads go to memory; CPUs that do
// not leave its time per read as it was.
#pragma once

#include <vector>

#include "machine/workers.h"
#include "machine_run.h"

// The checks of each cache level of the measuring CPU beyond the first that the system reports
// shared with other CPUs of the run; `group`, the CPUs of the measuring CPU's group by the
// handoffs (itself included; empty: not known); the buffers on `pages`.
std::vector<EvictionCheck> check_evictions(MachineWorkers& workers,
                                           const std::vector<CacheLevel>& caches,
                                           const std::vector<int>& group, PageSize pages,
                                           std::uint64_t seed, int& lost_runs);
