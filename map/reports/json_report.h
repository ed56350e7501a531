// The whole run as one JSON document, whose members man/mlp-map.1 gives in the order they are
// written. SCHEMA_VERSION changes whenever a field changes meaning or goes away.
#pragma once

#include <string>

#include "map_run.h"
#include "verdict/run_summary.h"

inline constexpr int SCHEMA_VERSION = 9;

std::string run_json(const MapRun& run, const RunSummary& summary);
