// The chain kernels: every instance run_chains<K>, K = 1 ... 64, comes from this one
// definition. K is a compile-time count, so each instance is a loop of its own whose body
// holds K scalar states and K reads and updates written out one after another; the pack
// expansions below are that unrolling, done by the compiler rather than by hand.
#pragma once

#include <cstdint>
#include <utility>

#include "build_constants.h"
#include "constants.h"
#include "test_buffer.h"

namespace chain_kernel_detail {

template <std::uint32_t... Chain>
inline std::uint32_t run_chains(std::integer_sequence<std::uint32_t, Chain...>)
{
    // Chain j (from 1) starts at j * SEED_STRIDE. Every index below is a constant, so the
    // states are K separate scalars, not an array indexed at run time.
    std::uint32_t state[] = {((Chain + 1) * SEED_STRIDE)...};
    for (std::uint32_t step = 0; step < CHAIN_STEPS; ++step) {
        // The byte read is added before the multiplication: a chain's next index cannot
        // be formed before its byte arrives, while the K chains stay independent.
        ((state[Chain] = (state[Chain] + test_buffer[state[Chain] & TEST_MASK]) * LCG_MUL +
                         LCG_ADD),
         ...);
    }
    return (0u + ... + state[Chain]);
}

}  // namespace chain_kernel_detail

// Runs K chains of CHAIN_STEPS dependent reads side by side; returns the sum of the final
// states modulo 2^32. Kept out of line so that each instance is one function to time and
// to inspect in the disassembly.
template <std::uint32_t K>
[[gnu::noinline]] std::uint32_t run_chains()
{
    static_assert(K >= 1 && K <= MAX_CHAINS);
    return chain_kernel_detail::run_chains(std::make_integer_sequence<std::uint32_t, K>{});
}
