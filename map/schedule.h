// The schedule: rounds that each visit the cells in a fresh random order, so that a
// disturbance of the machine lands on a few samples of many cells rather than on all the
// samples of a few.
#pragma once

#include <string>

#include "map_run.h"

// Each round visits a cell for SAMPLES_PER_VISIT timed runs in a row, after what comes before
// them (timed_run.h). A cell's best time is the lowest that samples of CONFIRM_SAMPLES rounds
// repeat within CONFIRM_TOLERANCE, and is then confirmed (settle_best() below): the
// runs of one visit share one moment of the machine and confirm nothing. The rounds go on
// until every cell is confirmed (and not slower than its history, history.h) and has MIN_SAMPLES
// samples, but for at least MIN_ROUNDS rounds and MIN_SCHEDULE_S seconds (or the whole budget
// if shorter): a neighbour that slows a shared cache for 20 to 40 s must not make a whole
// run's samples alike and so confirm a slow best. A settled cell with its MIN_SAMPLES is
// visited every SETTLED_EVERY rounds only, so that the budget goes to the cells still open. A
// sample more than SLOW_FACTOR times the best counts as slow: the machine was disturbed while
// it was taken.
inline constexpr int SAMPLES_PER_VISIT = 3;
inline constexpr int CONFIRM_SAMPLES = 3;
inline constexpr double CONFIRM_TOLERANCE = 0.03;
inline constexpr int MIN_ROUNDS = 3;
inline constexpr std::size_t MIN_SAMPLES = 60;
inline constexpr int SETTLED_EVERY = 4;
inline constexpr double MIN_SCHEDULE_S = 45;
inline constexpr double SLOW_FACTOR = 1.2;
// After the load changes level, the rounds wait this long before the next timed run: the load
// threads take the level up within microseconds, and the memory's queues drain or fill in far
// less than this.
inline constexpr double LOAD_SETTLE_S = 0.002;
// The default budget grows with the number of cells: under 60 s for one size with its 64
// chain counts on both page sizes, at most 120 s for the default map.
inline double default_time_budget(std::size_t cells)
{
    const double budget = MIN_SCHEDULE_S + 0.1 * static_cast<double>(cells);
    return budget < 120 ? budget : 120;
}

// Confirmed and not slower than earlier runs: the rounds need not visit the cell often.
bool is_settled(const Cell& cell);

// Sets the cell's best time and whether it is confirmed: the best is the lowest time that
// samples of CONFIRM_SAMPLES rounds repeat, each within CONFIRM_TOLERANCE above it; where no
// time is so repeated, the fastest sample, unconfirmed. A lone fast sample is a moment when
// the neighbours of a shared machine left it alone, or the end of something that ran before;
// it is kept as fastest_s, never as the cell's figure.
void settle_best(Cell& cell);

// Whether the round visits the cell: every round until it is settled and has MIN_SAMPLES
// samples, then every SETTLED_EVERY rounds.
bool visits(const Cell& cell, int round);

// Runs rounds (each load level in turn, in a fresh order every round; with --cpus, every CPU's
// cell of a visit at once, their timed runs started together) until every cell is settled and has
// MIN_SAMPLES samples (after at least MIN_ROUNDS and MIN_SCHEDULE_S), the time budget is spent or
// the run is interrupted; sets run.rounds, run.timed_s and run.stopped_by. Progress goes to
// `progress` after every cell it chooses to report. Returns why the CPUs of --cpus could not
// start, with nothing measured; empty otherwise.
std::string run_rounds(MapRun& run,
                       void (*progress)(const MapRun&, double elapsed_s, bool round_done));
