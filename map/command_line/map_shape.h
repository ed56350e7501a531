// What a map measures: its sizes and chain counts, for the caches' map, the quick map and the
// TLB map, from the options or by default from the machine's levels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "command_line/given_options.h"
#include "command_line/refusal.h"
#include "command_line/system_facts.h"
#include "map_run.h"

// The quick map's samples of each cell.
inline constexpr std::size_t QUICK_SAMPLES = 45;

// The caches' map: --size and --chains, or the defaults for the CPUs, pages and kernels read
// before them.
Refusal read_sizes_and_chains(Settings& settings, const GivenOptions& given,
                              const SystemFacts& system);

// --quick: none of the options that choose its sizes or add to them; its samples and budget
// unless given.
Refusal read_quick(Settings& settings, const GivenOptions& given);

// --tlb: its pages and chain counts, and none of the options that only the caches' map takes.
Refusal read_tlb(Settings& settings, const GivenOptions& given);

// The default sizes of a map under a load, which measures each at every load level, and of the
// quick map: halfway into each cache level of the measuring CPU (system/memory_levels.h), the
// assumed last level too, but the last cache level last_level_depth in (the quick map's a
// quarter), and main memory beyond them.
std::vector<std::uint64_t> sizes_in_each_level(const std::vector<CacheLevel>& caches,
                                               double last_level_depth = 0.5);
