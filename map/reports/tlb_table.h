// What a person reads of a TLB map: per page size the grid's figures, each TLB level's reach
// beside what the processor reports, the walk's cost and the walks in flight.
#pragma once

#include <cstdio>

#include "map_run.h"

void print_tlb_tables(std::FILE* out, const MapRun& run);
