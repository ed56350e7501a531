#include "schedule.h"

#include <algorithm>
#include <chrono>
#include <numeric>
#include <random>

#include "buffers.h"

bool is_confirmed(const std::vector<double>& samples_s, double best_s)
{
    const auto close = std::count_if(samples_s.begin(), samples_s.end(), [best_s](double s) {
        return s <= best_s * (1 + CONFIRM_TOLERANCE);
    });
    return close >= CONFIRM_SAMPLES;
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
    for (Cell& cell : run.cells)
        cell.samples_s.reserve(64);
    std::mt19937_64 random(run.settings.seed);
    for (;;) {
        std::shuffle(order.begin(), order.end(), random);
        for (std::size_t index : order) {
            if (interrupted()) {
                run.stopped_by = "interrupt";
                return;
            }
            if (elapsed() >= run.settings.time_budget_s) {
                run.stopped_by = "time budget";
                return;
            }
            Cell& cell = run.cells[index];
            const double seconds = time_cell(run.buffers[cell.buffer], cell);
            cell.samples_s.push_back(seconds);
            if (cell.best_s == 0 || seconds < cell.best_s)
                cell.best_s = seconds;
            cell.confirmed = is_confirmed(cell.samples_s, cell.best_s);
            progress(run, elapsed(), false);
        }
        ++run.rounds;
        const bool all_settled =
            std::all_of(run.cells.begin(), run.cells.end(),
                        [&run](const Cell& cell) { return is_settled(run, cell); });
        progress(run, elapsed(), true);
        const double least = std::min(MIN_SCHEDULE_S, run.settings.time_budget_s);
        if (all_settled && run.rounds >= MIN_ROUNDS && elapsed() >= least) {
            run.stopped_by = "confirmed";
            return;
        }
    }
}
