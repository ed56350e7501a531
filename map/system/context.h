// The run's context, in the manner of Google Benchmark's: what machine, system, build and
// load a document's figures come from.
#pragma once

#include <string>
#include <vector>

#include "system/system.h"

struct Context {
    std::string date;
    SystemRelease system;
    Processor processor;
    std::vector<CacheLevel> caches;
    std::vector<MemoryNode> nodes;  // empty where the system names none
    std::string large_page_setting;
    int pinned_cpu = -1;
    LoadReading load_before;
    LoadReading load_after;
};

Context read_context(int pinned_cpu);

// The memory node whose CPUs include this one; ANY_NODE where none does.
int node_of_cpu(int cpu, const std::vector<MemoryNode>& nodes);

// "GCC 12.2.0", "Clang 14.0.6".
std::string compiler_text();
