#include "run/kernel_table.h"

#include <array>
#include <utility>

#include "chase_chains.h"
#include "constants.h"

namespace {

template <std::uint32_t... Index>
constexpr std::array<ByteChains, sizeof...(Index)> byte_table(
    std::integer_sequence<std::uint32_t, Index...>)
{
    return {run_byte_chains<Index + 1>...};
}

template <std::uint32_t... Index>
constexpr std::array<ChaseChains, sizeof...(Index)> chase_table(
    std::integer_sequence<std::uint32_t, Index...>)
{
    return {run_chase_chains<Index + 1>...};
}

constexpr auto BYTE_CHAINS = byte_table(std::make_integer_sequence<std::uint32_t, MAX_CHAINS>{});
constexpr auto CHASE_CHAINS =
    chase_table(std::make_integer_sequence<std::uint32_t, MOST_CHASE_CHAINS>{});

}  // namespace

ByteChains byte_chains(std::uint32_t k)
{
    return BYTE_CHAINS[k - 1];
}

ChaseChains chase_chains(std::uint32_t k)
{
    return CHASE_CHAINS[k - 1];
}
