// Time-bound runs on several CPUs at once: every CPU repeats its piece of work from one start
// until the same deadline, so that the machine's total is the work of one shared interval in
// which all of them kept working, not of runs of equal work that end at different times.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "run/together.h"
#include "system/system.h"

// What one CPU did in a time-bound run: its lines, and its seconds from the start to the end
// of its last piece.
struct SlotWork {
    std::uint64_t lines = 0;
    double seconds = 0;
    bool lost_cpu = false;  // lost_cpu() of its thread over the run
};

// A run whose thread lost more than this share of its time to other threads or processes on
// its CPU (a build beside the run, say) timed them, not the memory: it is taken again, up to
// MOST_TRIES times in all, and counted where the last try lost too.
inline constexpr double LOST_SHARE = 0.05;
inline constexpr int MOST_TRIES = 3;

// Whether the calling thread, whose CPU time was cpu_start_s (thread_cpu_seconds()) wall_s
// ago, has had less than 1 - LOST_SHARE of it; false where the system does not say.
bool lost_cpu(std::optional<double> cpu_start_s, double wall_s);

// Repeats piece() on the calling thread from now until seconds_s have passed or an interrupt
// comes; piece() returns the lines it read or wrote.
SlotWork work_for(double seconds_s, const std::function<std::uint64_t()>& piece);

// take() again while lost(its result), up to MOST_TRIES times; adds one to `lost_runs` where
// the last try lost too, unless an interrupt ended it.
template <typename Take, typename Lost>
auto take_whole(const Take& take, const Lost& lost, int& lost_runs)
{
    auto result = take();
    for (int attempt = 1; attempt < MOST_TRIES && lost(result) && !interrupted(); ++attempt)
        result = take();
    if (lost(result) && !interrupted())
        ++lost_runs;
    return result;
}

// work_for() on slots 0 to active - 1 of the crew, all let through one gate together; the
// other slots idle.
std::vector<SlotWork> run_for(Crew& crew, std::size_t active, double seconds_s,
                              const std::function<std::uint64_t(std::size_t slot)>& piece);

// run_for() taken whole (take_whole()): again while a slot lost its CPU.
std::vector<SlotWork> run_for_whole(Crew& crew, std::size_t active, double seconds_s,
                                    const std::function<std::uint64_t(std::size_t slot)>& piece,
                                    int& lost_runs);

// The machine's rate over a run: every CPU's lines over the interval, 64 bytes a line. Zero
// where nothing ran.
double total_bytes_per_s(const std::vector<SlotWork>& work);
