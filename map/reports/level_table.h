// The level table: per level of the memory, on each page size, CPU and load level, its medians
// and what limits it, with the evidence; under a heading with each measuring CPU's clock.
#pragma once

#include <cstdio>

#include "map_run.h"
#include "verdict/run_summary.h"

void print_levels(std::FILE* out, const MapRun& run, const RunSummary& summary);
