// The share of some CPUs' time that the hypervisor gave to others, over a phase: read around it
// where the system counts it (Linux's /proc/stat).
#pragma once

#include <optional>
#include <vector>

#include "system/system.h"

struct StealMark {
    std::vector<LoadReading> readings;  // one per CPU
};

StealMark mark_steal(const std::vector<int>& cpus);

// Of the CPUs' time since the mark, the share stolen; none where the system does not count it.
std::optional<double> steal_since(const StealMark& mark, const std::vector<int>& cpus);
