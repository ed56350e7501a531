// Which CPUs measure and which carry the load, from --cpu, --cpus, --load and --load-cpus.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "command_line/refusal.h"
#include "command_line/system_facts.h"
#include "map_run.h"

// The options as given; empty text: not given.
struct CpuOptions {
    std::optional<int> cpu;  // --cpu
    std::string cpus;
    std::string load;
    std::string load_cpus;
};

// Sets the CPUs that measure and those that load, the load's kind and levels and its buffers'
// size.
Refusal choose_cpus(Settings& settings, const CpuOptions& given, const SystemFacts& system);

// The CPUs this process may run on: its affinity, else every CPU of the machine.
std::vector<int> usable_cpus_of(const SystemFacts& system);
