#include "machine/time_bound.h"

#include <algorithm>
#include <chrono>

#include "memory_units.h"
#include "system/system.h"

std::vector<SlotWork> run_for(Crew& crew, std::size_t active, double seconds_s,
                              const std::function<std::uint64_t(std::size_t slot)>& piece)
{
    std::vector<SlotWork> work(active);
    StartGate gate;
    gate.parties = active;
    run_on_crew(crew, [&](std::size_t slot) {
        if (slot >= active)
            return;
        using Clock = std::chrono::steady_clock;
        pass_gate(gate);
        const Clock::time_point start = Clock::now();
        const Clock::time_point deadline = start + std::chrono::duration_cast<Clock::duration>(
                                                       std::chrono::duration<double>(seconds_s));
        SlotWork& mine = work[slot];
        const std::optional<double> cpu_start_s = thread_cpu_seconds();
        Clock::time_point now = start;
        while (now < deadline && !interrupted()) {
            mine.lines += piece(slot);
            now = Clock::now();
        }
        mine.seconds = std::chrono::duration<double>(now - start).count();
        mine.lost_cpu = lost_cpu(cpu_start_s, mine.seconds);
    });
    return work;
}

std::vector<SlotWork> run_for_whole(Crew& crew, std::size_t active, double seconds_s,
                                    const std::function<std::uint64_t(std::size_t slot)>& piece,
                                    int& lost_runs)
{
    std::vector<SlotWork> work;
    for (int attempt = 0; attempt < MOST_TRIES && !interrupted(); ++attempt) {
        work = run_for(crew, active, seconds_s, piece);
        if (std::none_of(work.begin(), work.end(),
                         [](const SlotWork& slot) { return slot.lost_cpu; }))
            return work;
    }
    if (!interrupted())
        ++lost_runs;
    return work;
}

bool lost_cpu(std::optional<double> cpu_start_s, double wall_s)
{
    const std::optional<double> cpu_now_s = thread_cpu_seconds();
    if (!cpu_start_s || !cpu_now_s || wall_s <= 0)
        return false;
    return *cpu_now_s - *cpu_start_s < (1 - LOST_SHARE) * wall_s;
}

double total_bytes_per_s(const std::vector<SlotWork>& work)
{
    double total = 0;
    for (const SlotWork& slot : work) {
        if (slot.seconds > 0)
            total += static_cast<double>(slot.lines * LINE_BYTES) / slot.seconds;
    }
    return total;
}
