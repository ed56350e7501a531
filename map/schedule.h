// The schedule: rounds that each visit the cells in a fresh random order, so that a
// disturbance of the machine lands on a few samples of many cells rather than on all the
// samples of a few.
#pragma once

#include "measurement.h"

// Sets the cell's best time and whether it is confirmed: the best is the lowest time that
// samples of CONFIRM_SAMPLES rounds repeat, each within CONFIRM_TOLERANCE above it; where no
// time is so repeated, the fastest sample, unconfirmed. A lone fast sample is a moment when
// the neighbours of a shared machine left it alone, or the end of something that ran before;
// it is kept as fastest_s, never as the cell's figure.
void settle_best(Cell& cell);

// Whether the round visits the cell: every round until it is settled and has MIN_SAMPLES
// samples, then every SETTLED_EVERY rounds.
bool visits(const Cell& cell, int round);

// Runs rounds until every cell is settled and has MIN_SAMPLES samples (after at least
// MIN_ROUNDS and MIN_SCHEDULE_S), the time budget is spent or the run is interrupted; sets
// run.rounds, run.timed_s and run.stopped_by. Progress goes to `progress` after every cell it
// chooses to report.
void run_rounds(MapRun& run, void (*progress)(const MapRun&, double elapsed_s, bool round_done));
