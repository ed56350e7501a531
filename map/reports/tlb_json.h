// The TLB map's section of the JSON document (man/mlp-map.1 gives its members).
#pragma once

#include <nlohmann/json.hpp>

#include "map_run.h"
#include "verdict/run_summary.h"

// The "tlb" member: the TLB map of a run with --tlb, else null.
nlohmann::ordered_json tlb_json(const MapRun& run, const RunSummary& summary);
