// mlp-map's command line: the options, their values and what a bad one says.
#pragma once

#include <string>

#include "command_line/system_facts.h"
#include "map_run.h"

// What main does with the command line.
struct CommandLine {
    Settings settings;
    // Set when the run ends here (exit_status.h): EXIT_DONE after --help and --version,
    // EXIT_BAD_OPTION after a bad option, EXIT_FAILURE_DURING_RUN when the 2 MiB pages asked
    // for cannot be had.
    int exit_status = 0;
    std::string message;  // the help text, or "mlp-map: OPTION: why" of the option refused
};

// Parses argv; applies every default, those that depend on the system too (sizes bounded by
// the memory available, one size in each level under a load, the chain counts for one or
// several sizes, page sizes where 2 MiB pages cannot be had, the CPUs that measure and load,
// the time budget of the cells).
CommandLine parse_command_line(int argc, const char* const* argv, const SystemFacts& system);
