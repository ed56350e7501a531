// The programs' chain kernels: run_chains<K>, K = 1 ... 64, the byte chains of
// byte_chains.h over the program's own buffer, with its mask and step count fixed at build
// time.
#pragma once

#include <cstdint>
#include <utility>

#include "build_constants.h"
#include "byte_chains.h"
#include "constants.h"
#include "test_buffer.h"

// The program's buffer, read with its build constants.
struct ProgramBuffer {
    [[gnu::always_inline]] static std::uint32_t byte_at(std::uint32_t state)
    {
        return test_buffer[state & TEST_MASK];
    }
    [[gnu::always_inline]] static constexpr std::uint32_t steps() { return CHAIN_STEPS; }
};

// Runs K chains of CHAIN_STEPS dependent reads side by side; returns the sum of the final
// states modulo 2^32. Kept out of line so that each instance is one function to time and
// to inspect in the disassembly.
template <std::uint32_t K>
[[gnu::noinline]] std::uint32_t run_chains()
{
    static_assert(K >= 1 && K <= MAX_CHAINS);
    return chain_kernel_detail::run_chains<READS_PER_GROUP>(
        ProgramBuffer{}, std::make_integer_sequence<std::uint32_t, K>{});
}
