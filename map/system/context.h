// The run's context, in the manner of Google Benchmark's: what machine, system, build and
// load a document's figures come from.
#pragma once

#include <string>

#include "map_run.h"

Context read_context(int pinned_cpu);

// The memory node whose CPUs include this one; ANY_NODE where none does.
int node_of_cpu(int cpu, const std::vector<MemoryNode>& nodes);

// Why a reported cache size cannot be right ("" when nothing speaks against it): virtual
// machines often pass on figures no single core could have.
std::string implausible_cache(const CacheLevel& cache);

// "GCC 12.2.0", "Clang 14.0.6".
std::string compiler_text();

// The sizes whose times per read tell what the core alone allows: those up to the first
// level's data cache, as reported; 0 where it is not.
std::uint64_t first_level_bytes(const std::vector<CacheLevel>& caches);

// The largest buffer whose replay restores a walk's steady state (timed_run.h): the largest
// cache believed (implausible_cache()), and 32 MiB where none so large is. Its cost stays
// bounded by that cache: a replay touches each line twice at the cache's pace, a running
// cell's untimed walk each line once.
std::uint64_t deepest_replay_bytes(const std::vector<CacheLevel>& caches);
