// The schedule: rounds that each visit every cell once, in a fresh random order, so that a
// disturbance of the machine lands on a few samples of many cells rather than on all the
// samples of a few.
#pragma once

#include "measurement.h"

// Whether a cell's best time is confirmed: CONFIRM_SAMPLES of its samples, the best among
// them, lie within CONFIRM_TOLERANCE of the best.
bool is_confirmed(const std::vector<double>& samples_s, double best_s);

// Runs rounds until every cell is settled (after at least MIN_ROUNDS and MIN_SCHEDULE_S),
// the time budget is spent or the run is interrupted; sets run.rounds and run.stopped_by. Progress
// goes to `progress` after every cell it chooses to report.
void run_rounds(MapRun& run, void (*progress)(const MapRun&, double elapsed_s, bool round_done));
