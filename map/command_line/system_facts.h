// What the command line's defaults and checks need of the system: read once by main, made up
// by the tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "system/system.h"
#include "vector_forms.h"

struct SystemFacts {
    std::uint64_t available_bytes = 0;  // available_memory()
    std::string large_page_reason;      // large_pages_unavailable_reason()
    int logical_cpus = 0;               // 0: unknown
    int current_cpu = -1;               // the CPU the run starts on; -1: unknown
    std::vector<int> usable_cpus;       // usable_cpus(); empty: every CPU below logical_cpus
    // Per CPU below logical_cpus, core_siblings(); empty: not known.
    std::vector<std::vector<int>> core_siblings;
    // Per CPU below logical_cpus, reported_caches(): the defaults that depend on the caches
    // (a map's sizes, the replay's depth, the load's buffers) come from the measuring CPU's,
    // which on a processor with two kinds of core differ from the others'.
    std::vector<std::vector<CacheLevel>> caches;
    std::vector<MemoryNode> nodes;  // memory_nodes(): --node names one of them
    // runnable_vector_forms(), narrowest to widest: --vector names one of them, the widest
    // by default.
    std::vector<VectorForm> vector_forms;
};

// The caches reported for one CPU; none where it is not known.
inline std::vector<CacheLevel> caches_of(const SystemFacts& system, int cpu)
{
    if (cpu < 0 || static_cast<std::size_t>(cpu) >= system.caches.size())
        return {};
    return system.caches[static_cast<std::size_t>(cpu)];
}
