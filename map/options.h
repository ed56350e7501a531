// mlp-map's command line: the options, their values and what a bad one says.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "measurement.h"

// "8M", "48K", "1G", "4096": bytes (K, M and G are powers of 1024; "KiB" and "k" are taken
// too). False on anything else.
bool parse_size(const std::string& text, std::uint64_t& bytes);

// A comma-separated list of sizes and ranges; "16K-1M" is the series 16K, 24K, 32K, 48K, ...
// 1M: each power of two and one and a half times it, two points per octave. Sorted, without
// repeats. Empty error on success.
std::vector<std::uint64_t> parse_sizes(const std::string& text, std::string& error);

// "1-16,24,32,64": chain counts from 1 to 64, sorted, without repeats.
std::vector<std::uint32_t> parse_chains(const std::string& text, std::string& error);

// The file name of --json and --csv that means standard output.
inline constexpr const char* STANDARD_OUTPUT = "-";

// What main does with the command line.
struct CommandLine {
    Settings settings;
    // Set when the run ends here: 0 after --help, 2 after a bad option, 1 when the 2 MiB
    // pages asked for cannot be had.
    int exit_status = 0;
    std::string message;  // the help text, or the one line about the bad option
};

// Parses argv; applies the defaults that depend on the system (sizes bounded by
// available_bytes, the chain counts for one or several sizes, page sizes where 2 MiB pages
// cannot be had). large_page_reason is large_pages_unavailable_reason() of the system.
CommandLine parse_command_line(int argc, const char* const* argv, std::uint64_t available_bytes,
                               const std::string& large_page_reason);

// A size for people: "48 KiB", "1.5 MiB", "1 GiB".
std::string size_text(std::uint64_t bytes);
