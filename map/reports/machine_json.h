// The JSON member `machine` of a --machine run's document, whose fields man/mlp-map.1 gives.
#pragma once

#include <nlohmann/json.hpp>

#include "map_run.h"
#include "verdict/machine_map.h"

nlohmann::ordered_json machine_json(const MachineRun& machine, const MachineMapSummary& summary);
