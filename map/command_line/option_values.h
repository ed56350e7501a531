// The values of mlp-map's options that are lists: sizes and chain counts, as people write them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "command_line/refusal.h"
#include "load_kind.h"
#include "map_run.h"

// A comma-separated list of sizes and ranges; "16K-1M" is the series 16K, 24K, 32K, 48K, ...
// 1M: each power of two and one and a half times it, two points per octave. Sorted, without
// repeats. A refusal names --size.
Refusal parse_sizes(const std::string& text, std::vector<std::uint64_t>& sizes);

// "1-16,24,32,64": chain counts from 1 to MOST_CHASE_CHAINS, sorted, without repeats. A
// refusal names --chains.
Refusal parse_chains(const std::string& text, std::vector<std::uint32_t>& chains);

// Each power of two from first to last, and one and a half times it, within [first, last];
// the two ends themselves too.
std::vector<std::uint64_t> size_series(std::uint64_t first, std::uint64_t last);

// "read", "write" or "copy" (any case), then optionally ':' and a comma-separated list of
// delays from 0 to MAX_LOAD_DELAY ("max" is 0, full speed); DEFAULT_LOAD_DELAYS without one.
// The delays come sorted without repeats, NO_LOAD first. A refusal names --load.
Refusal parse_load(const std::string& text, LoadKind& kind, std::vector<std::int64_t>& delays);

// The write ceilings: a comma-separated list of "streaming" (plain stores), "non-temporal"
// and "lines" (a store to each line in the cycle's order), or "all" or "none" alone (any
// case). In the reports' order, without repeats. A refusal names --writes.
Refusal parse_writes(const std::string& text, std::vector<Walk>& writes);

// The text in lower case, for values taken in either case.
std::string lower_case(std::string text);
