#include "core_clock.h"

#include <cstddef>
#include <utility>

namespace {

// One add of the chain. The empty asm tells the compiler that the value may have changed in
// its register, so that it can neither fold the adds into a multiply nor split the chain: the
// add stays, and the next one waits on it.
[[gnu::always_inline]] inline void add_kept(std::uint64_t& value, std::uint64_t step)
{
    value += step;
    asm volatile("" : "+r"(value));
}

// The adds of a round, written once: the fold repeats add_kept for each index of the sequence.
template <std::size_t... Add>
[[gnu::always_inline]] inline void add_round(std::uint64_t& value, std::uint64_t step,
                                             std::index_sequence<Add...>)
{
    ((static_cast<void>(Add), add_kept(value, step)), ...);
}

}  // namespace

// Never inlined, so that the machine-code guard finds its loop under its own name.
[[gnu::noinline]] std::uint64_t dependent_adds(std::uint64_t rounds, std::uint64_t step)
{
    std::uint64_t value = 0;
    for (std::uint64_t round = 0; round < rounds; ++round) {
        add_round(value, step, std::make_index_sequence<ADDS_PER_ROUND>{});
    }
    return value;
}
