// The TLB map's schedule: the grid's rounds, then the chain counts where every read walks.
#pragma once

#include <string>

#include "map_run.h"
#include "run/buffers.h"

// The TLB map's default time budget; the grid's rounds take TLB_GRID_SHARE of a budget, the
// walks in flight the rest.
inline constexpr double TLB_TIME_BUDGET_S = 50;
inline constexpr double TLB_GRID_SHARE = 0.5;

// Sets up the TLB map (tlb_setup.h), runs the grid's rounds, finds where every read walks on
// each page size (verdict/tlb_reach.h) and runs the rounds of its chain counts there, or
// notes why there is no such point. `failure` names memory that cannot be had.
SetUpEnd run_tlb_map(MapRun& run, std::string& failure,
                     void (*progress)(const MapRun&, double elapsed_s, bool round_done));
