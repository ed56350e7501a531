// The chase chains: pure load-to-use chains for mlp-map. Every 64-byte line of the buffer
// holds, in its first eight bytes, the address of the next line of one random cycle through
// all the lines (chase_cycle.h lays it out). A chain's step is one load whose result is
// the address of its next load: no arithmetic lies between two reads of a chain. As with the
// byte chains, K is a compile-time count and the K positions are separate scalars.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

#include "constants.h"
#include "memory_units.h"

// The most chase chains of one instance: past the 64 of the byte chains, since a core of today
// keeps more reads in flight than 64 chains give it (docs/performance.md, run 28).
inline constexpr std::uint32_t MOST_CHASE_CHAINS = 128;

namespace chase_kernel_detail {

template <std::uint32_t... Chain>
[[gnu::always_inline]] inline std::uint64_t run_chains(
    const unsigned char* lines, const std::uint64_t* start_offsets, std::uint32_t steps,
    std::integer_sequence<std::uint32_t, Chain...>)
{
    // The loop counts the steps down: its counter is the one register it needs besides the
    // chains, with no step count to compare with. The count passes through memory before the
    // chains are laid out, so that GCC does not hold a register for it meanwhile; else, on
    // x86-64, it keeps `lines` in a register across the loop and spills a chain one K
    // sooner. Where each build starts to spill is in docs/performance.md (the figures behind
    // the constants), and tests/kernel_code_test.cpp checks it.
    std::uint32_t remaining = steps;
    asm("" : "+m"(remaining));
    const void* position[] = {(lines + start_offsets[Chain])...};
    // One pass of the loop is one step of every chain, whatever K is: Clang would otherwise
    // unroll the loop of a few chains and time fewer loop instructions per load.
#pragma GCC unroll 1
    for (std::uint32_t left = remaining; left != 0; --left) {
        ((position[Chain] = *static_cast<const void* const*>(position[Chain])), ...);
    }
    // The sum of the final line numbers: the same in every run with the same seed.
    return (
        std::uint64_t{0} + ... +
        (static_cast<std::uint64_t>(static_cast<const unsigned char*>(position[Chain]) - lines) /
         LINE_BYTES));
}

}  // namespace chase_kernel_detail

// Runs K chains of `steps` loads side by side, chain j starting at the line at byte offset
// start_offsets[j]; returns the sum of the line numbers where they end.
template <std::uint32_t K>
[[gnu::noinline]] std::uint64_t run_chase_chains(const unsigned char* lines,
                                                 const std::uint64_t* start_offsets,
                                                 std::uint32_t steps)
{
    static_assert(K >= 1 && K <= MOST_CHASE_CHAINS);
    return chase_kernel_detail::run_chains(lines, start_offsets, steps,
                                           std::make_integer_sequence<std::uint32_t, K>{});
}
