/*
 * Runs one piece of work on several pinned threads at once, step by step. run_on_crew() publishes
 * the work and moves the step counter on; each waiting thread does its slot and adds itself to the
 * done count, which the caller waits for after doing slot 0 itself. Steps must not overlap, since
 * they share one work pointer and one done count.
 */
#include "run/together.h"

#include <limits>
#include <stop_token>

namespace {

// The step value that tells the crew's threads to end; the steps themselves never take it.
constexpr std::uint32_t CREW_STOPPED = std::numeric_limits<std::uint32_t>::max();

void crew_thread(Crew& crew, std::size_t slot)
{
    // Starts from the 0 that start_crew() stores before the threads exist, so a step published
    // before a thread gets here still counts as a change.
    for (std::uint32_t last = 0;;) {
        last = wait_for_change(crew.step, last);
        if (last == CREW_STOPPED)
            return;
        (*crew.work)(slot);
        if (crew.done.value.fetch_add(1, std::memory_order_acq_rel) + 1 == crew.workers)
            notify_change(crew.done);
    }
}

void end_crew_threads(Crew& crew)
{
    crew.step.value.store(CREW_STOPPED, std::memory_order_release);
    notify_change(crew.step);
}

}  // namespace

void pass_gate(StartGate& gate)
{
    // Read before arriving: once this thread is counted, the last one may open the gate at once,
    // and a later read would take the new value and spin on it.
    const std::uint64_t opened = gate.opened.load(std::memory_order_acquire);
    if (gate.arrived.fetch_add(1, std::memory_order_acq_rel) + 1 == gate.parties) {
        gate.arrived.store(0, std::memory_order_relaxed);
        // Before the opening: no run that it lets through can end before it is counted.
        gate.running.store(gate.parties, std::memory_order_relaxed);
        gate.opened.fetch_add(1, std::memory_order_release);
        return;
    }
    while (gate.opened.load(std::memory_order_acquire) == opened)
        cpu_pause();
}

void end_timed_run(StartGate& gate)
{
    gate.running.fetch_sub(1, std::memory_order_acq_rel);
}

bool all_timed_runs_ended(const StartGate& gate)
{
    return gate.running.load(std::memory_order_acquire) == 0;
}

std::string start_crew(Crew& crew, const std::vector<int>& cpus)
{
    stop_crew(crew);
    if (cpus.empty())
        return "";
    crew.step.value.store(0, std::memory_order_relaxed);
    // CPUs 2, 5 and 7 give two workers and three parties: index 0 runs on CPU 5 as slot 1.
    crew.workers = cpus.size() - 1;
    crew.gate.parties = cpus.size();
    ThreadWork work;
    work.body = [&crew](std::stop_token, std::size_t index) { crew_thread(crew, index + 1); };
    work.wake = [&crew] { end_crew_threads(crew); };
    const std::string error =
        start_pinned_threads(crew.pinned, std::vector<int>(cpus.begin() + 1, cpus.end()), work);
    if (!error.empty())
        stop_crew(crew);
    return error;
}

void run_on_crew(Crew& crew, const std::function<void(std::size_t slot)>& work)
{
    crew.work = &work;
    crew.done.value.store(0, std::memory_order_relaxed);
    if (crew.workers > 0) {
        const std::uint32_t next = crew.step.value.load(std::memory_order_relaxed) + 1;
        // Steps wrap to 0 just before the stop value, which would end the threads.
        crew.step.value.store(next == CREW_STOPPED ? 0 : next, std::memory_order_release);
        notify_change(crew.step);
    }
    work(0);
    for (std::uint32_t done = crew.done.value.load(std::memory_order_acquire); done < crew.workers;)
        done = wait_for_change(crew.done, done);
    crew.work = nullptr;
}

void stop_crew(Crew& crew)
{
    stop_pinned_threads(crew.pinned);
    crew.workers = 0;
    crew.gate.parties = 1;
}
