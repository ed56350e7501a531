// What the command line's defaults and checks need of the system: read once by main, made up
// by the tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "system/system.h"

struct SystemFacts {
    std::uint64_t available_bytes = 0;  // available_memory()
    std::string large_page_reason;      // large_pages_unavailable_reason()
    int logical_cpus = 0;               // 0: unknown
    int current_cpu = -1;               // the CPU the run starts on; -1: unknown
    std::vector<int> usable_cpus;       // usable_cpus(); empty: every CPU below logical_cpus
    // Per CPU below logical_cpus, core_siblings(); empty: not known.
    std::vector<std::vector<int>> core_siblings;
    // reported_caches() of the CPU the run starts on: a loaded map's default sizes, one in
    // each level, and the replay's depth come from them.
    std::vector<CacheLevel> caches;
    std::vector<MemoryNode> nodes;  // memory_nodes(): --node names one of them
};
