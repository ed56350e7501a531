// The tables of mlp-map --machine: the scaling and the machine's verdict, the loaded latency of
// each mix, the core-to-core matrix and the groups of CPUs it shows beside the system's.
#pragma once

#include <cstdio>

#include "map_run.h"
#include "verdict/machine_map.h"

void print_machine_tables(std::FILE* out, const MachineRun& machine,
                          const MachineMapSummary& summary);
