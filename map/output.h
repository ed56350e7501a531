// What mlp-map writes: the tables on standard output, and the JSON document and CSV file whose
// format man/mlp-map.1 documents. SCHEMA_VERSION changes whenever a field changes meaning or
// goes away.
#pragma once

#include <cstdio>
#include <string>

#include "measurement.h"

inline constexpr int SCHEMA_VERSION = 2;

std::string run_json(const MapRun& run);
std::string run_csv(const MapRun& run);
void print_tables(std::FILE* out, const MapRun& run);

// "1-4,6,8": chain counts as runs of consecutive ones.
std::string chain_ranges(const std::vector<std::uint32_t>& chains);

// The share of the rounds' time spent inside timed runs; negative before any round.
double timed_share(const MapRun& run);

// Checks before any measurement that `path` can be written, leaving nothing behind; returns
// the system's reason when it cannot.
std::string check_writable(const std::string& path);

// Writes the whole text to a file beside `path` and then renames it into place, so that no
// half-written file ever stands at `path`. Returns the reason on failure.
std::string write_whole_file(const std::string& path, const std::string& text);
