// mlp-map's command line: the options, their values and what a bad one says.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "map_run.h"
#include "option_values.h"

// What main does with the command line.
struct CommandLine {
    Settings settings;
    // Set when the run ends here (exit_status.h): EXIT_DONE after --help and --version,
    // EXIT_BAD_OPTION after a bad option, EXIT_FAILURE_DURING_RUN when the 2 MiB pages asked
    // for cannot be had.
    int exit_status = 0;
    std::string message;  // the help text, or the one line about the bad option
};

// Parses argv; applies every default, those that depend on the system too (sizes bounded by
// available_bytes, the chain counts for one or several sizes, page sizes where 2 MiB pages
// cannot be had, the time budget of the cells). large_page_reason is
// large_pages_unavailable_reason() of the system.
CommandLine parse_command_line(int argc, const char* const* argv, std::uint64_t available_bytes,
                               const std::string& large_page_reason);
