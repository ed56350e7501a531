// mlp-map's command line: the options, their values and what a bad one says.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "command_line/option_values.h"
#include "map_run.h"

// What main does with the command line.
struct CommandLine {
    Settings settings;
    // Set when the run ends here (exit_status.h): EXIT_DONE after --help and --version,
    // EXIT_BAD_OPTION after a bad option, EXIT_FAILURE_DURING_RUN when the 2 MiB pages asked
    // for cannot be had.
    int exit_status = 0;
    std::string message;  // the help text, or the one line about the bad option
};

// What the command line's defaults and checks need of the system, read once by main.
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
};

// Parses argv; applies every default, those that depend on the system too (sizes bounded by
// the memory available, one size in each level under a load, the chain counts for one or
// several sizes, page sizes where 2 MiB pages cannot be had, the CPUs that measure and load,
// the time budget of the cells).
CommandLine parse_command_line(int argc, const char* const* argv, const SystemFacts& system);

// The default sizes of a map under a load, which measures each at every load level: half of
// each cache level believed (implausible_cache() in context.h), half the replay's depth for a
// last level the system may not report, and main memory beyond it.
std::vector<std::uint64_t> sizes_in_each_level(const std::vector<CacheLevel>& caches);
