// What a person reads: a table per kernel and page size with one row per buffer, the machine's
// sums of CPUs together, the level table, and the run's closing lines; all from the run's
// summary.
#pragma once

#include <cstdio>
#include <string>

#include "map_run.h"
#include "verdict/run_summary.h"

void print_tables(std::FILE* out, const MapRun& run, const RunSummary& summary);

// A row's flags: what its figures rest on and what they leave out, a word or two each, in a
// fixed order, joined by commas; empty where there are none. The chain counts and figures
// behind them are the JSON's, the CSV's and mlp-report's.
std::string row_flags(const Buffer& buffer, const CurveSummary& curve);

// The setup and rounds, the history's verdict and, for a run that did not finish, why.
void print_run_end(std::FILE* out, const MapRun& run, const RunSummary& summary);
