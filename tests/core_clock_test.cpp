// The chain of dependent adds against its value in closed form: rounds * ADDS_PER_ROUND * step,
// modulo 2^64.
#include <gtest/gtest.h>

#include <cstdint>

#include "core_clock.h"

namespace {

TEST(DependentAdds, ReturnsEveryAddOfTheStepModulo2To64)
{
    static_assert(ADDS_PER_ROUND == 64, "the values below are for 64 adds a round");
    const struct {
        std::uint64_t rounds;
        std::uint64_t step;
        std::uint64_t value;
    } cases[] = {
        {0, 5, 0},  // no round: the value the chain starts from
        {1, 1, 64},
        {1, 3, 192},
        {1000, 7, 448000},
        {3, UINT64_MAX, 0xffffffffffffff40},  // -1 added 192 times
        {1, 0x8000000000000001, 64},          // 64 times 2^63 wraps to 0
    };
    for (const auto& c : cases) {
        EXPECT_EQ(dependent_adds(c.rounds, c.step), c.value) << c.rounds << " rounds of " << c.step;
    }
}

}  // namespace
