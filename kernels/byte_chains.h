// The byte chains: one definition from which every chain kernel comes, the programs'
// run_chains<K>() (chain_kernels.h) and mlp-map's run_byte_chains<K>() below. K is a
// compile-time count, so each instance is a loop of its own whose body holds K scalar states
// and K reads and updates written out one after another; the pack expansions below are that
// unrolling, done by the compiler rather than by hand.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "constants.h"

// Within a step the chains go in groups of this many: the group's reads back to back, then
// its updates. The programs' kernels have always been built this way, and their machine code
// stays. In the latest comparison of placements (docs/performance.md), none beat another by
// more than the machine's spread; benchmarks/kernel_forms.cpp compares them.
inline constexpr std::uint32_t READS_PER_GROUP = 8;

namespace chain_kernel_detail {

// Emits no instruction. The value has to be in a register at this point, so the compiler
// cannot sink the read that produced it down to its single use in the update.
[[gnu::always_inline]] inline void hold_in_register(std::uint32_t& value)
{
    asm volatile("" : "+r"(value));
}

// One step of the chains First, First + 1, ...: all their reads, then all their updates.
template <std::uint32_t First, class Buffer, std::size_t K, std::uint32_t... Lane>
[[gnu::always_inline]] inline void step_group(const Buffer& buffer, std::uint32_t (&state)[K],
                                              std::integer_sequence<std::uint32_t, Lane...>)
{
    std::uint32_t byte[] = {buffer.byte_at(state[First + Lane])...};
    (hold_in_register(byte[Lane]), ...);
    // The byte read is added before the multiplication: a chain's next index cannot be
    // formed before its byte arrives, while the chains stay independent.
    ((state[First + Lane] = (state[First + Lane] + byte[Lane]) * LCG_MUL + LCG_ADD), ...);
}

template <std::uint32_t GroupSize, class Buffer, std::size_t K, std::uint32_t... Group>
[[gnu::always_inline]] inline void step_in_groups(const Buffer& buffer, std::uint32_t (&state)[K],
                                                  std::integer_sequence<std::uint32_t, Group...>)
{
    // The last group holds what is left when K is not a multiple of GroupSize.
    (step_group<Group * GroupSize>(
         buffer, state,
         std::make_integer_sequence<std::uint32_t,
                                    std::min<std::size_t>(GroupSize, K - Group * GroupSize)>{}),
     ...);
}

// Always inlined into each instance, so that the loop lives in the function that is timed
// and inspected; Clang would otherwise make the instance a jump to this. Buffer says where a
// state reads its byte and how many steps a chain takes: the programs' buffer, mask and
// step count are build constants, mlp-map's are known at run time (RunTimeBuffer).
template <std::uint32_t GroupSize, class Buffer, std::uint32_t... Chain>
[[gnu::always_inline]] inline std::uint32_t run_chains(
    const Buffer& buffer, std::integer_sequence<std::uint32_t, Chain...>)
{
    constexpr std::uint32_t groups = (sizeof...(Chain) + GroupSize - 1) / GroupSize;
    // Chain j (from 1) starts at j * SEED_STRIDE. Every index below is a constant, so the
    // states are K separate scalars, not an array indexed at run time.
    std::uint32_t state[] = {((Chain + 1) * SEED_STRIDE)...};
    for (std::uint32_t step = 0; step < buffer.steps(); ++step) {
        step_in_groups<GroupSize>(buffer, state,
                                  std::make_integer_sequence<std::uint32_t, groups>{});
    }
    return (0u + ... + state[Chain]);
}

}  // namespace chain_kernel_detail

// A buffer whose size is a power of two, mask being that size less one, and the steps per
// chain, all known at run time.
struct RunTimeBuffer {
    const unsigned char* bytes;
    std::uint32_t mask;
    std::uint32_t step_count;

    [[gnu::always_inline]] std::uint32_t byte_at(std::uint32_t state) const
    {
        return bytes[state & mask];
    }
    [[gnu::always_inline]] std::uint32_t steps() const { return step_count; }
};

// Runs K chains of buffer.step_count dependent reads side by side; returns the sum of the
// final states modulo 2^32. With the programs' buffer contents, size and steps it returns
// their checksums.
template <std::uint32_t K>
[[gnu::noinline]] std::uint32_t run_byte_chains(RunTimeBuffer buffer)
{
    static_assert(K >= 1 && K <= MAX_CHAINS);
    return chain_kernel_detail::run_chains<READS_PER_GROUP>(
        buffer, std::make_integer_sequence<std::uint32_t, K>{});
}
