// Sizes and counts as people write and read them: the command line's sizes, and the sizes,
// page sizes and chain counts of the table, the notes and the dry run.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "memory_units.h"

inline constexpr std::uint64_t KIB = 1024;
inline constexpr std::uint64_t MIB = 1024 * KIB;
inline constexpr std::uint64_t GIB = 1024 * MIB;

// Lines a second of a rate in bytes a second; none stays so.
inline std::optional<double> lines_per_s(std::optional<double> bytes_per_s)
{
    if (!bytes_per_s)
        return std::nullopt;
    return *bytes_per_s / static_cast<double>(LINE_BYTES);
}

// "8M", "48K", "1G", "4096": bytes (K, M and G are powers of 1024; "KiB" and "k" are taken
// too). False on anything else.
bool parse_size(const std::string& text, std::uint64_t& bytes);

// A size for people: "48 KiB", "1.5 MiB", "1 GiB".
std::string size_text(std::uint64_t bytes);

// "1-4,6,8": chain counts as runs of consecutive ones.
std::string chain_ranges(const std::vector<std::uint32_t>& chains);

// "0-3,8": CPU (or node) numbers as runs of consecutive ones.
std::string cpu_list_text(const std::vector<int>& cpus);

// Its inverse, as the command line and the system's files give CPU (or node) lists: "0,2-5",
// numbers from 0 to MAX_CPU_NUMBER and ranges of them, sorted, without repeats. Empty on
// success, else one line naming the problem.
inline constexpr int MAX_CPU_NUMBER = 1023;
std::string parse_cpu_list(const std::string& text, std::vector<int>& cpus);

// The parts of `text` between the separators; an empty part after a trailing one too.
std::vector<std::string> split(const std::string& text, char separator);

// A whole number from 0 to `most`, digits only.
bool parse_bounded(const std::string& text, std::int64_t most, std::int64_t& value);

// The values sorted, without repeats.
template <typename Values>
void sort_unique(Values& values)
{
    std::sort(values.begin(), values.end());
    values.erase(std::unique(values.begin(), values.end()), values.end());
}

// A printf format's text, for the short lines of the table and the verdicts' evidence.
template <typename... Values>
std::string text_of(const char* format, Values... values)
{
    char text[256];
    std::snprintf(text, sizeof text, format, values...);
    return text;
}
