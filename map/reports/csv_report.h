// One row per cell as CSV, with the columns man/mlp-map.1 gives.
#pragma once

#include <string>

#include "map_run.h"
#include "verdict/run_summary.h"

std::string run_csv(const MapRun& run, const RunSummary& summary);
