// What a person reads of a TLB map: per page size the grid's figures, each TLB level's reach
// beside what the processor reports, the walk's cost and the walks in flight.
#pragma once

#include <cstdio>

#include "map_run.h"
#include "verdict/run_summary.h"

void print_tlb_tables(std::FILE* out, const MapRun& run, const RunSummary& summary);

// What a TLB map with these settings would do (--dry-run): each page size's grid, the chain
// counts where every read walks, the memory it holds and the most its rounds may take.
void print_tlb_plan(std::FILE* out, const Settings& settings, const ReportedTlbs& reported);
