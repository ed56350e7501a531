// The schedule: rounds that each visit the cells in a fresh random order, so that a
// disturbance of the machine lands on a few samples of many cells rather than on all the
// samples of a few.
#pragma once

#include <string>

#include "map_run.h"
#include "samples/statistics.h"

// Each round visits a cell for SAMPLES_PER_VISIT timed runs in a row, after what comes before
// them (timed_run.h); each sample settles the cell's figure anew (samples/statistics.h). The
// rounds go on until every cell is confirmed and has MIN_SAMPLES samples, but for at least
// MIN_ROUNDS rounds and MIN_SCHEDULE_S seconds (or the whole budget if shorter): a neighbour
// that slows a shared cache for longer than a short schedule must not make a whole run's
// samples alike (docs/performance.md, the figures behind the constants). A confirmed cell with
// its MIN_SAMPLES is visited every SETTLED_EVERY rounds only, so that the budget goes to the
// cells still open. With --samples N, a confirmed cell with its N samples is visited no more,
// and the rounds end when every cell is so: the same N for every cell, however long it takes.
inline constexpr int SAMPLES_PER_VISIT = 3;
inline constexpr int MIN_ROUNDS = 3;
inline constexpr std::size_t MIN_SAMPLES = 60;
inline constexpr int SETTLED_EVERY = 4;
inline constexpr double MIN_SCHEDULE_S = 45;
// After the load changes level, the rounds wait this long before the next timed run: the load
// threads take the level up within microseconds, and the memory's queues drain or fill in far
// less than this.
inline constexpr double LOAD_SETTLE_S = 0.002;
// The default budget grows with the number of cells: about a minute for one size with its
// chain counts and ceilings on both page sizes, at most MAX_BUDGET_S for the default map. A
// map under a load gives each cell twice the time, up to LOADED_MAX_BUDGET_S: its rounds
// change level and its loaded cells read slower (docs/performance.md, the figures behind the
// constants).
inline constexpr double MAX_BUDGET_S = 120;
inline constexpr double LOADED_MAX_BUDGET_S = 180;
inline double default_time_budget(std::size_t cells_per_level, std::size_t levels)
{
    const double per_cell = levels > 1 ? 0.2 : 0.1;
    const double budget = MIN_SCHEDULE_S + per_cell * static_cast<double>(cells_per_level * levels);
    const double most = levels > 1 ? LOADED_MAX_BUDGET_S : MAX_BUDGET_S;
    return budget < most ? budget : most;
}

// The samples each cell takes before the rounds may stop: --samples, else MIN_SAMPLES.
std::size_t least_samples(const Settings& settings);

// Confirmed with its least samples: the rounds need not visit the cell often, or with
// --samples at all.
bool is_settled(const Cell& cell, const Settings& settings);

// Whether the round visits the cell: every round until it is settled, then every
// SETTLED_EVERY rounds, or with --samples never again.
bool visits(const Cell& cell, const Settings& settings, int round);

// Runs rounds (each load level in turn, in a fresh order every round; with --cpus, every CPU's
// cell of a visit at once, their timed runs started together) until every cell is settled (after at
// least MIN_ROUNDS, and MIN_SCHEDULE_S without --samples), the time budget is spent or
// the run is interrupted; sets run.rounds, run.timed_s and run.stopped_by. Progress goes to
// `progress` after every cell it chooses to report. Returns why the CPUs of --cpus could not
// start, with nothing measured; empty otherwise.
std::string run_rounds(MapRun& run,
                       void (*progress)(const MapRun&, double elapsed_s, bool round_done));
