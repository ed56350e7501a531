/*
 * Times one chain on slot 0 over a buffer of its own, first with the other slots idle, then with
 * chosen slots streaming through theirs. check_evictions() picks the caches and splits the slots
 * that share each one by the group given; median_chain_ns() repeats chain_run() for each set of
 * loading slots. The time alone is the base against which both loaded times are read.
 */
#include "machine/eviction.h"

#include <algorithm>
#include <atomic>

#include "chase_cycle.h"
#include "machine/pieces.h"
#include "machine/time_bound.h"
#include "samples/statistics.h"
#include "system/system.h"

namespace {

// Alone and loaded alternate this many times; each run's length.
constexpr int EVICTION_ROUNDS = 3;
constexpr double EVICTION_RUN_S = 0.05;

// One chain's run of EVICTION_RUN_S over the buffer, the slots of `loading` streaming meanwhile.
// The chain walks the whole buffer once untimed first, so that it starts from the state a walk
// that keeps going leaves.
SlotWork chain_run(MachineWorkers& workers, MachineBuffer& buffer,
                   const std::vector<std::size_t>& loading)
{
    // Only ends the streams and publishes no data to them, so relaxed order is enough.
    std::atomic<bool> done{false};
    SlotWork run;
    run_on_crew(workers.crew, [&](std::size_t slot) {
        if (slot != 0) {
            // A slot not asked to load stays idle; with `loading` empty the chain runs alone.
            if (std::find(loading.begin(), loading.end(), slot) == loading.end())
                return;
            while (!done.load(std::memory_order_relaxed) && !interrupted())
                stream_piece(workers.buffers[slot], workers.reads, STREAM_PIECE_LINES);
            return;
        }
        const std::uint32_t steps = chase_piece_steps(1);
        // Rounds up to whole pieces: a cycle of 10 at 4 steps a piece takes 3 pieces, 12 steps.
        for (std::uint64_t walked = 0; walked < buffer.cycle.size() && !interrupted();
             walked += steps)
            chase_piece(buffer, 1, steps);
        run = work_for(EVICTION_RUN_S, [&] { return chase_piece(buffer, 1, steps); });
        // Set after the timed run, so that the load lasts through all of it; without it the
        // streaming slots would go on until an interrupt.
        done.store(true, std::memory_order_relaxed);
    });
    return run;
}

// One chain's time per read: the median of EVICTION_ROUNDS runs, each taken whole
// (time_bound.h).
std::optional<double> median_chain_ns(MachineWorkers& workers, MachineBuffer& buffer,
                                      const std::vector<std::size_t>& loading, int& lost_runs)
{
    std::vector<double> runs;
    for (int round = 0; round < EVICTION_ROUNDS && !interrupted(); ++round) {
        const SlotWork run =
            take_whole([&] { return chain_run(workers, buffer, loading); },
                       [](const SlotWork& work) { return work.lost_cpu; }, lost_runs);
        // A run without lines has no time per read, and one that an interrupt may have cut short
        // is dropped. As an example, 0.05 s over 500,000 lines is 100 ns.
        if (run.lines > 0 && !interrupted())
            runs.push_back(run.seconds / static_cast<double>(run.lines) * 1e9);
    }
    return median_of(runs);
}

}  // namespace

std::vector<EvictionCheck> check_evictions(MachineWorkers& workers,
                                           const std::vector<CacheLevel>& caches,
                                           const std::vector<int>& group, PageSize pages,
                                           std::uint64_t seed, int& lost_runs)
{
    std::vector<EvictionCheck> checks;
    for (const CacheLevel& cache : caches) {
        // After an interrupt the remaining levels are passed over and the checks already made are
        // returned.
        if (cache.level < 2 || cache.size_bytes == 0 || interrupted())
            continue;
        EvictionCheck check;
        check.level = cache.level;
        check.cache_bytes = cache.size_bytes;
        std::vector<std::size_t> in_group;
        std::vector<std::size_t> outside;
        // Slot 0 measures and so never loads. Slots index the crew and its buffers, CPU numbers go
        // into the result: with CPUs 4 to 7, a cache shared by 4, 5 and 6 and a group of 4 and 5,
        // slot 1 is in the group, slot 2 outside, and slot 3 left out. An empty group puts every
        // sharing slot outside.
        for (std::size_t slot = 1; slot < workers.cpus.size(); ++slot) {
            const int cpu = workers.cpus[slot];
            const auto has = [cpu](const std::vector<int>& cpus) {
                return std::find(cpus.begin(), cpus.end(), cpu) != cpus.end();
            };
            if (!has(cache.shared_cpus))
                continue;
            (has(group) ? in_group : outside).push_back(slot);
            (has(group) ? check.group : check.others).cpus.push_back(cpu);
        }
        if (in_group.empty() && outside.empty())
            continue;
        // Half the cache: it holds the buffer with room for the rest of the run's lines.
        check.buffer_bytes = cache.size_bytes / 2;
        MachineBuffer buffer;
        buffer.size_bytes = check.buffer_bytes;
        buffer.memory = allocate_buffer(check.buffer_bytes, pages);
        // A level whose buffer cannot be had is left out of the result.
        if (buffer.memory.bytes == nullptr)
            continue;
        buffer.cycle = lay_chase_cycle(buffer.memory.bytes, check.buffer_bytes, seed, interrupted);
        check.alone_ns = median_chain_ns(workers, buffer, {}, lost_runs);
        if (!in_group.empty())
            check.group.loaded_ns = median_chain_ns(workers, buffer, in_group, lost_runs);
        if (!outside.empty())
            check.others.loaded_ns = median_chain_ns(workers, buffer, outside, lost_runs);
        // Freed by hand once the last run is over; any new exit after the allocation must free it
        // too.
        release_buffer(buffer.memory);
        checks.push_back(check);
    }
    return checks;
}
