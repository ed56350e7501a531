/*
 * Visits the cells in rounds and stops on confirmation, a spent budget or an interrupt. Each visit
 * prepares the buffer, appends its samples with their round, and lets settle_best() recompute the
 * figures that is_settled() and visits() read for later rounds.
 */
#include "schedule.h"

#include <algorithm>
#include <chrono>
#include <numeric>
#include <random>

#include "history.h"
#include "timed_run.h"

bool is_settled(const Cell& cell)
{
    return cell.confirmed && !slower_than_history(cell);
}

// Tries each sorted time as the best, lowest first, and counts the distinct rounds within the
// tolerance above it. With 0.90 s from round 1 and 1.00, 1.01 and 1.02 s from rounds 2, 3 and 4,
// 0.90 reaches only to 0.927 and finds one round; 1.00 reaches to 1.03 and finds three, so it
// becomes the best. More samples can lower a confirmed best but not undo the confirmation.
void settle_best(Cell& cell)
{
    std::vector<std::pair<double, int>> sorted;
    sorted.reserve(cell.samples_s.size());
    for (std::size_t i = 0; i < cell.samples_s.size(); ++i)
        sorted.emplace_back(cell.samples_s[i], cell.sample_rounds[i]);
    std::sort(sorted.begin(), sorted.end());
    cell.fastest_s = sorted.empty() ? 0 : sorted.front().first;
    cell.best_s = cell.fastest_s;
    cell.confirmed = false;
    for (std::size_t low = 0; low < sorted.size(); ++low) {
        std::vector<int> rounds;
        for (std::size_t i = low;
             i < sorted.size() && sorted[i].first <= sorted[low].first * (1 + CONFIRM_TOLERANCE);
             ++i) {
            if (std::find(rounds.begin(), rounds.end(), sorted[i].second) == rounds.end())
                rounds.push_back(sorted[i].second);
        }
        if (rounds.size() >= CONFIRM_SAMPLES) {
            cell.best_s = sorted[low].first;
            cell.confirmed = true;
            return;
        }
    }
}

bool visits(const Cell& cell, int round)
{
    // At three samples a visit, a cell needs 20 full visits to reach 60; once settled, it is
    // visited in rounds divisible by 4.
    return !is_settled(cell) || cell.samples_s.size() < MIN_SAMPLES || round % SETTLED_EVERY == 0;
}

void run_rounds(MapRun& run, void (*progress)(const MapRun&, double elapsed_s, bool round_done))
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    const auto elapsed = [start] {
        return std::chrono::duration<double>(Clock::now() - start).count();
    };
    std::vector<std::size_t> order(run.cells.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    for (Cell& cell : run.cells) {
        cell.samples_s.reserve(4 * MIN_SAMPLES);
        cell.sample_rounds.reserve(4 * MIN_SAMPLES);
        cell.sample_times_s.reserve(4 * MIN_SAMPLES);
    }
    std::mt19937_64 random(run.settings.seed);
    for (;;) {
        std::shuffle(order.begin(), order.end(), random);
        for (std::size_t index : order) {
            Cell& cell = run.cells[index];
            if (!visits(cell, run.rounds))
                continue;
            Buffer& buffer = run.buffers[cell.buffer];
            prepare_visit(buffer, cell);
            for (int run_of_visit = 0; run_of_visit < SAMPLES_PER_VISIT; ++run_of_visit) {
                const double began = elapsed();
                // Checked before each run, so a visit can end part way, and a run begun just
                // inside the budget still finishes beyond it. The samples already taken are
                // settled before returning, and the unfinished round is not counted.
                if (interrupted() || began >= run.settings.time_budget_s) {
                    run.stopped_by = interrupted() ? "interrupt" : "time budget";
                    settle_best(cell);
                    return;
                }
                const double seconds = time_cell(buffer, cell);
                run.timed_s += seconds;
                cell.samples_s.push_back(seconds);
                cell.sample_rounds.push_back(run.rounds);
                cell.sample_times_s.push_back(began);
            }
            settle_best(cell);
            progress(run, elapsed(), false);
        }
        ++run.rounds;
        const bool all_settled = std::all_of(run.cells.begin(), run.cells.end(), [](const Cell& c) {
            return is_settled(c) && c.samples_s.size() >= MIN_SAMPLES;
        });
        progress(run, elapsed(), true);
        // A budget below MIN_SCHEDULE_S becomes the minimum itself, so the time condition cannot
        // ask for more than the budget.
        const double least = std::min(MIN_SCHEDULE_S, run.settings.time_budget_s);
        if (all_settled && run.rounds >= MIN_ROUNDS && elapsed() >= least) {
            run.stopped_by = "confirmed";
            return;
        }
    }
}
