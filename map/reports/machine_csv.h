// The CSV of a --machine run: a row per scaling point, per loaded-latency point and per pair of
// CPUs' handoff, each kind filling its own columns.
#pragma once

#include <string>

#include "map_run.h"
#include "verdict/machine_map.h"

std::string machine_csv(const MachineRun& machine, const MachineMapSummary& summary);
