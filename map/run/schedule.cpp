#include "run/schedule.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <numeric>
#include <random>
#include <thread>

#include "run/clock_readings.h"
#include "run/load.h"
#include "run/timed_run.h"
#include "run/together.h"

std::size_t least_samples(const Settings& settings)
{
    return settings.samples > 0 ? settings.samples : MIN_SAMPLES;
}

bool is_settled(const Cell& cell, const Settings& settings)
{
    return cell.confirmed && cell.samples_s.size() >= least_samples(settings);
}

bool visits(const Cell& cell, const Settings& settings, int round)
{
    if (!is_settled(cell, settings))
        return true;
    return settings.samples == 0 && round % SETTLED_EVERY == 0;
}

namespace {

using Clock = std::chrono::steady_clock;

// The cells that one visit measures: one cell, or with --cpus the same cell of every CPU,
// measured at once. Buffers are laid out per size, kernel and page size, then per CPU.
std::vector<std::vector<std::size_t>> visit_groups(const MapRun& run)
{
    const std::size_t cpus = run.settings.cpus.size();
    std::vector<std::vector<std::size_t>> groups;
    for (std::size_t index = 0; index < run.cells.size(); ++index) {
        const Cell& cell = run.cells[index];
        if (run.buffers[cell.buffer_index].cpu_slot != 0)
            continue;
        std::vector<std::size_t> group = {index};
        for (std::size_t other = index + 1; other < run.cells.size(); ++other) {
            const Cell& next = run.cells[other];
            if (next.buffer_index > cell.buffer_index &&
                next.buffer_index < cell.buffer_index + cpus &&
                next.load_level == cell.load_level && next.k == cell.k && next.walk == cell.walk)
                group.push_back(other);
        }
        if (group.size() == cpus)
            groups.push_back(std::move(group));
    }
    return groups;
}

// What one round of the schedule works with.
struct Rounds {
    MapRun& run;
    Crew& crew;
    std::vector<std::vector<std::size_t>> groups;
    Clock::time_point start = Clock::now();
    void (*progress)(const MapRun&, double elapsed_s, bool round_done);

    double elapsed() const { return std::chrono::duration<double>(Clock::now() - start).count(); }
};

// Runs `work` for each cell of the group, on its own CPU where there are several.
void on_each_cpu(Rounds& rounds, const std::vector<std::size_t>& group,
                 const std::function<void(Buffer&, Cell&, StartGate*)>& work)
{
    MapRun& run = rounds.run;
    if (group.size() == 1) {
        Cell& cell = run.cells[group.front()];
        work(run.buffers[cell.buffer_index], cell, nullptr);
        return;
    }
    run_on_crew(rounds.crew, [&](std::size_t slot) {
        Cell& cell = run.cells[group[slot]];
        work(run.buffers[cell.buffer_index], cell, &rounds.crew.gate);
    });
}

// One visit: SAMPLES_PER_VISIT timed runs of the group's cells, with the load's rate over
// each. False when the run must stop: interrupted, or the budget spent.
bool visit(Rounds& rounds, const std::vector<std::size_t>& group)
{
    MapRun& run = rounds.run;
    // Each CPU's clock, read on it; all before any prepares, so that no CPU's replay shares
    // a core with another's reading.
    std::vector<double> clock_hz(group.size());
    on_each_cpu(rounds, group, [&clock_hz](Buffer& buffer, Cell&, StartGate*) {
        clock_hz[buffer.cpu_slot] = read_core_clock_hz();
    });
    for (std::size_t slot = 0; slot < clock_hz.size(); ++slot)
        run.clock.push_back({clock_hz[slot], run.cells[group.front()].load_level, slot});
    on_each_cpu(rounds, group,
                [](Buffer& buffer, Cell& cell, StartGate*) { prepare_visit(buffer, cell); });
    for (int run_of_visit = 0; run_of_visit < SAMPLES_PER_VISIT; ++run_of_visit) {
        const double began = rounds.elapsed();
        if (interrupted() || began >= run.settings.time_budget_s) {
            run.stopped_by = interrupted() ? StopReason::interrupt : StopReason::time_budget;
            for (std::size_t index : group)
                settle_figure(run.cells[index]);
            return false;
        }
        on_each_cpu(rounds, group, [&](Buffer& buffer, Cell& cell, StartGate* gate) {
            // The load's rate is read around the first CPU's timed run alone.
            const bool reads_load = run.load != nullptr && &cell == &run.cells[group.front()];
            const TimedRun timed = time_cell(buffer, cell, gate, reads_load ? run.load : nullptr);
            cell.samples_s.push_back(timed.seconds);
            cell.sample_rounds.push_back(run.rounds);
            cell.sample_times_s.push_back(began);
            if (reads_load)
                cell.sample_load_bytes_per_s.push_back(
                    timed.seconds > 0 ? static_cast<double>(timed.load_bytes) / timed.seconds : 0);
        });
        for (std::size_t index : group)
            run.timed_s += run.cells[index].samples_s.back() / static_cast<double>(group.size());
    }
    for (std::size_t index : group)
        settle_figure(run.cells[index]);
    return true;
}

// A round: the load levels in a fresh order, and at each the groups of that level in a fresh
// order, so that a slow spell of the machine lands on a few samples of many cells and levels.
bool run_round(Rounds& rounds, std::mt19937_64& random)
{
    MapRun& run = rounds.run;
    std::vector<std::size_t> levels(load_levels(run.settings));
    std::iota(levels.begin(), levels.end(), std::size_t{0});
    std::shuffle(levels.begin(), levels.end(), random);
    std::shuffle(rounds.groups.begin(), rounds.groups.end(), random);
    for (std::size_t level : levels) {
        bool load_set = false;
        for (const std::vector<std::size_t>& group : rounds.groups) {
            const bool due = std::any_of(group.begin(), group.end(), [&](std::size_t index) {
                return visits(run.cells[index], run.settings, run.rounds);
            });
            if (run.cells[group.front()].load_level != level || !due)
                continue;
            if (run.load && !load_set) {
                set_load_delay(*run.load, run.settings.load_delays[level]);
                std::this_thread::sleep_for(std::chrono::duration<double>(LOAD_SETTLE_S));
                load_set = true;
            }
            if (!visit(rounds, group))
                return false;
            rounds.progress(run, rounds.elapsed(), false);
        }
    }
    return true;
}

}  // namespace

std::string run_rounds(MapRun& run,
                       void (*progress)(const MapRun&, double elapsed_s, bool round_done))
{
    // Its threads stop when it goes out of scope, whichever way the rounds end.
    Crew crew;
    if (run.settings.cpus.size() > 1) {
        const std::string error = start_crew(crew, run.settings.cpus);
        if (!error.empty())
            return "--cpus: " + error;
    }
    for (Cell& cell : run.cells) {
        cell.samples_s.reserve(4 * least_samples(run.settings));
        cell.sample_rounds.reserve(4 * least_samples(run.settings));
        cell.sample_times_s.reserve(4 * least_samples(run.settings));
    }
    Rounds rounds{run, crew, visit_groups(run), Clock::now(), progress};
    std::mt19937_64 random(run.settings.seed);
    while (run_round(rounds, random)) {
        ++run.rounds;
        const bool all_settled =
            std::all_of(run.cells.begin(), run.cells.end(),
                        [&run](const Cell& c) { return is_settled(c, run.settings); });
        progress(run, rounds.elapsed(), true);
        const double least =
            run.settings.samples > 0 ? 0 : std::min(MIN_SCHEDULE_S, run.settings.time_budget_s);
        if (all_settled && run.rounds >= MIN_ROUNDS && rounds.elapsed() >= least) {
            run.stopped_by = StopReason::confirmed;
            break;
        }
        // A round that visited nothing does not reach the budget's check in a visit.
        if (rounds.elapsed() >= run.settings.time_budget_s) {
            run.stopped_by = StopReason::time_budget;
            break;
        }
    }
    if (run.load)
        set_load_delay(*run.load, NO_LOAD);
    return "";
}
