#include "run/together.h"

#include <system_error>

#include "system/system.h"

namespace {

// Waits for the next step, without a system call while the wait is short: the crew's CPUs
// are the measuring ones, on which nothing else should run.
std::uint64_t wait_for_step(const Crew& crew, std::uint64_t last)
{
    std::uint64_t step = crew.steps.load(std::memory_order_acquire);
    for (int spins = 0; step == last && !crew.stop.load(std::memory_order_acquire); ++spins) {
        if (spins > 1000)
            std::this_thread::yield();
        step = crew.steps.load(std::memory_order_acquire);
    }
    return step;
}

void crew_thread(Crew& crew, std::size_t slot)
{
    block_interrupts();
    crew.start_errors[slot] = pin_to_cpu(crew.cpus[slot]);
    crew.ready.fetch_add(1, std::memory_order_release);
    for (std::uint64_t step = 0;;) {
        step = wait_for_step(crew, step);
        if (crew.stop.load(std::memory_order_acquire))
            return;
        crew.work(slot);
        crew.done.fetch_add(1, std::memory_order_acq_rel);
    }
}

}  // namespace

void pass_gate(StartGate& gate)
{
    const std::uint64_t opened = gate.opened.load(std::memory_order_acquire);
    if (gate.arrived.fetch_add(1, std::memory_order_acq_rel) + 1 == gate.parties) {
        gate.arrived.store(0, std::memory_order_relaxed);
        gate.opened.fetch_add(1, std::memory_order_release);
        return;
    }
    while (gate.opened.load(std::memory_order_acquire) == opened) {
    }
}

std::string start_crew(Crew& crew, const std::vector<int>& cpus)
{
    crew.cpus = cpus;
    crew.gate.parties = cpus.size();
    crew.start_errors.assign(cpus.size(), "");
    for (std::size_t slot = 1; slot < cpus.size(); ++slot) {
        try {
            crew.threads.emplace_back(crew_thread, std::ref(crew), slot);
        } catch (const std::system_error& failure) {
            // Counted as ready with its reason, as a thread that could not pin itself.
            crew.start_errors[slot] = failure.what();
            crew.ready.fetch_add(1, std::memory_order_release);
        }
    }
    while (crew.ready.load(std::memory_order_acquire) + 1 < cpus.size())
        std::this_thread::yield();
    for (std::size_t slot = 1; slot < cpus.size(); ++slot) {
        if (!crew.start_errors[slot].empty()) {
            const std::string error =
                "cannot run on CPU " + std::to_string(cpus[slot]) + ": " + crew.start_errors[slot];
            stop_crew(crew);
            return error;
        }
    }
    return "";
}

void run_on_crew(Crew& crew, const std::function<void(std::size_t slot)>& work)
{
    crew.work = work;
    crew.done.store(0, std::memory_order_relaxed);
    crew.steps.fetch_add(1, std::memory_order_release);
    work(0);
    while (crew.done.load(std::memory_order_acquire) < crew.threads.size()) {
    }
}

void stop_crew(Crew& crew)
{
    crew.stop.store(true, std::memory_order_release);
    for (std::thread& thread : crew.threads) {
        if (thread.joinable())
            thread.join();
    }
    crew.threads.clear();
}
