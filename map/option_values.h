// The values of mlp-map's options that are lists: sizes and chain counts, as people write them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A comma-separated list of sizes and ranges; "16K-1M" is the series 16K, 24K, 32K, 48K, ...
// 1M: each power of two and one and a half times it, two points per octave. Sorted, without
// repeats. Empty error on success.
std::vector<std::uint64_t> parse_sizes(const std::string& text, std::string& error);

// "1-16,24,32,64": chain counts from 1 to 64, sorted, without repeats.
std::vector<std::uint32_t> parse_chains(const std::string& text, std::string& error);

// Each power of two from first to last, and one and a half times it, within [first, last];
// the two ends themselves too.
std::vector<std::uint64_t> size_series(std::uint64_t first, std::uint64_t last);
