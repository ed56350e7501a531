/*
 * Repeats pieces of work on crew threads for a fixed time and turns the lines they moved into a
 * byte rate. A run passes from the retry wrapper through the start gate to one timing loop per
 * active slot, and each slot fills its own element of the result. Thread CPU time set against wall
 * time then decides whether the run is taken again.
 */
#include "machine/time_bound.h"

#include <algorithm>
#include <chrono>

#include "memory_units.h"

bool lost_cpu(std::optional<double> cpu_start_s, double wall_s)
{
    const std::optional<double> cpu_now_s = thread_cpu_seconds();
    if (!cpu_start_s || !cpu_now_s || wall_s <= 0)
        return false;
    // With LOST_SHARE at 0.05, a run of 1 s is lost when its thread got less than 0.95 s of CPU
    // time.
    return *cpu_now_s - *cpu_start_s < (1 - LOST_SHARE) * wall_s;
}

SlotWork work_for(double seconds_s, const std::function<std::uint64_t()>& piece)
{
    using Clock = std::chrono::steady_clock;
    // Read before the run's clock starts: a system call that is no part of the work.
    const std::optional<double> cpu_start_s = thread_cpu_seconds();
    const Clock::time_point start = Clock::now();
    const Clock::time_point deadline = start + std::chrono::duration_cast<Clock::duration>(
                                                   std::chrono::duration<double>(seconds_s));
    SlotWork work;
    Clock::time_point now = start;
    // The clock is read only between pieces, so the last one may end past the deadline;
    // work.seconds includes that excess, which keeps the rate right.
    while (now < deadline && !interrupted()) {
        work.lines += piece();
        now = Clock::now();
    }
    work.seconds = std::chrono::duration<double>(now - start).count();
    work.lost_cpu = lost_cpu(cpu_start_s, work.seconds);
    return work;
}

std::vector<SlotWork> run_for(Crew& crew, std::size_t active, double seconds_s,
                              const std::function<std::uint64_t(std::size_t slot)>& piece)
{
    std::vector<SlotWork> work(active);
    StartGate gate;
    gate.parties = active;
    run_on_crew(crew, [&](std::size_t slot) {
        // Idle slots must not reach the gate, which counts only the active ones.
        if (slot >= active)
            return;
        pass_gate(gate);
        work[slot] = work_for(seconds_s, [&piece, slot] { return piece(slot); });
    });
    return work;
}

std::vector<SlotWork> run_for_whole(Crew& crew, std::size_t active, double seconds_s,
                                    const std::function<std::uint64_t(std::size_t slot)>& piece,
                                    int& lost_runs)
{
    return take_whole([&] { return run_for(crew, active, seconds_s, piece); },
                      [](const std::vector<SlotWork>& work) {
                          return std::any_of(work.begin(), work.end(),
                                             [](const SlotWork& slot) { return slot.lost_cpu; });
                      },
                      lost_runs);
}

double total_bytes_per_s(const std::vector<SlotWork>& work)
{
    double total = 0;
    for (const SlotWork& slot : work) {
        // A slot that ran no piece has zero seconds and would divide by zero.
        if (slot.seconds > 0)
            total += static_cast<double>(slot.lines * LINE_BYTES) / slot.seconds;
    }
    return total;
}
