/*
 * Keeps one slot's memory traffic going until the stop flag is set, and publishes the bytes moved
 * as it goes. The measuring slot can sum the counters at two moments and take the difference, with
 * no need to halt the load.
 */
#include "machine/mix_load.h"

#include "memory_units.h"
#include "run/spin.h"

namespace {

// Groups a piece at full speed, between two looks at the stop flag: microseconds.
constexpr std::uint64_t FULL_SPEED_GROUPS = 64;

}  // namespace

void run_mix_load(MixLoad& load, MachineBuffer& buffer, std::size_t slot)
{
    if (!load.delay)
        return;
    const std::int64_t delay = *load.delay;
    const std::uint64_t group_lines = load.mix->reads + load.mix->writes;
    // Whole groups only: at 3 lines a group, 4194304 lines make 1398101 groups and the last line
    // is left out.
    const std::uint64_t buffer_groups = buffer.size_bytes / LINE_BYTES / group_lines;
    // The spin follows a piece, so a delayed load must take single groups to be delayed after each
    // one.
    const std::uint64_t piece_groups = delay == 0 ? FULL_SPEED_GROUPS : 1;
    std::atomic<std::uint64_t>& counter = load.counters[slot].bytes;
    std::uint64_t group = 0;
    std::uint64_t bytes = counter.load(std::memory_order_relaxed);
    std::uint64_t sum = 0;
    while (!load.stop.load(std::memory_order_relaxed)) {
        if (group + piece_groups > buffer_groups)
            group = 0;
        sum += load.mix->run(buffer.memory.bytes + group * group_lines * LINE_BYTES, piece_groups,
                             group);
        group += piece_groups;
        spin(delay);
        bytes += piece_groups * group_lines * LINE_BYTES;
        // This thread alone writes its counter: a plain store, no locked addition.
        counter.store(bytes, std::memory_order_relaxed);
    }
    asm volatile("" : : "r"(sum));
}

std::uint64_t mix_load_bytes(const MixLoad& load)
{
    std::uint64_t bytes = 0;
    for (const LoadCounter& counter : load.counters)
        bytes += counter.bytes.load(std::memory_order_relaxed);
    return bytes;
}
