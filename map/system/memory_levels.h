// The levels of the memory as the measuring CPU's own description gives them: the one place
// that states which caches are believed, which level a buffer size falls in, where main memory
// starts, how deep a walk's replay goes and which sizes a map takes by default.
//
// Each cache the system reports for the CPU and that is plausible (implausible_cache()) is a
// level of its own, named by its level number, whether it serves that core alone or a group
// of cores. Where no cache beyond L2 is believed (none is reported, as on many 64-bit ARM
// machines whose system cache the system does not describe, or a reported one is refused, as
// a guest's 508 MiB L3), an assumed "last level" of LEAST_LAST_LEVEL_BYTES stands for it.
// Main memory starts at MEMORY_FACTOR times the largest cache level.
//
// A size belongs to a cache level up to LEVEL_FILL of its capacity (a buffer that fills a
// cache shares it with the page tables and, on a shared level, with other work); the sizes
// between are the steps from one level to the next and belong to none.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "system/system.h"

inline constexpr double LEVEL_FILL = 0.75;
inline constexpr std::uint64_t MEMORY_FACTOR = 4;
inline constexpr std::uint64_t LEAST_LAST_LEVEL_BYTES = 32ull << 20;

// Why a reported cache size cannot be right ("" when nothing speaks against it): virtual
// machines often pass on figures no single core could have.
std::string implausible_cache(const CacheLevel& cache);

struct MemoryLevel {
    std::string name;         // "L1", "L2", "L3", ..., "last level", "memory"
    std::uint64_t bytes = 0;  // a cache level's capacity; for memory, the smallest size in it
    std::string rule;         // what named the level, for the documents
};

// The cache levels, smallest first, then main memory.
std::vector<MemoryLevel> memory_levels(const std::vector<CacheLevel>& caches);

// The name of the level that a buffer of size_bytes falls in; "" for a step between levels.
std::string level_of_size(const std::vector<MemoryLevel>& levels, std::uint64_t size_bytes);

// The sizes up to the first level's data cache, whose times per read tell what the core alone
// allows; 0 where no first level is believed.
std::uint64_t first_level_bytes(const std::vector<CacheLevel>& caches);

// The largest buffer whose replay restores a walk's steady state (timed_run.h): the largest
// cache level, believed or assumed. Its cost stays bounded by that cache: a replay touches
// each line twice at the cache's pace, a running cell's untimed walk each line once.
std::uint64_t deepest_replay_bytes(const std::vector<CacheLevel>& caches);

// Of the sizes given, those that fall in a level or in main memory: a default map measures the
// levels and leaves the steps between them to sizes asked for.
std::vector<std::uint64_t> sizes_in_levels(const std::vector<CacheLevel>& caches,
                                           const std::vector<std::uint64_t>& sizes);
