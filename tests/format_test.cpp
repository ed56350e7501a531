// The formats of the driver's output, as the C library of each platform writes them.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "measure.h"
#include "test_support.h"

namespace {

// Runs tables of inputs through print_result and write_to_sink, each case with a temporary file of
// its own, and compares the whole text read back, so a stray separator or line break fails too.
TEST(PrintResult, WritesSecondsWithSixDecimalsEightToALine)
{
    const struct {
        std::uint32_t k;
        // In units of 100 ns: 10000000 prints as 1.000000. The two largest cases exceed a double's
        // precision at six decimals, so their last digits are those of the nearest double.
        Ticks best;
        const char* expected;
    } cases[] = {
        {1, 0, "0.000000,"},
        {2, 10, "0.000001,"},
        {3, 10000000, "1.000000,"},
        {4, 78125, "0.007812,"},  // exactly halfway: rounds to the even digit
        {5, 78135, "0.007813,"},
        {7, 4, "0.000000,"},
        {8, 15, "0.000002,\n  "},
        {9, 123456789, "12.345679,"},
        {64, ~Ticks{0}, "1844674407370.955078,\n  "},
        {16, Ticks{1} << 63, "922337203685.477539,\n  "},
    };
    for (const auto& c : cases) {
        std::FILE* out = std::tmpfile();
        // Ends the whole test, not just this case, before a null stream is used.
        ASSERT_NE(out, nullptr);
        print_result(out, c.k, c.best);
        EXPECT_EQ(read_all(out), c.expected) << "K = " << c.k << ", best = " << c.best;
        std::fclose(out);
    }
}

TEST(WriteToSink, WritesThirtyTwoBitValuesAsSignedDecimals)
{
    const struct {
        const char* format;
        // Values from 0x80000000 up print as value minus 2 to the 32: 0xF8000000 is 4160749568, so
        // -134217728.
        std::uint32_t value;
        const char* expected;
    } cases[] = {
        {"%i", 0, "0"},
        {"%i", 0x3FC00000u, "1069547520"},
        {"%i", 0x7FFFFFFFu, "2147483647"},
        {"%i", 0x80000000u, "-2147483648"},
        {"%i", 0xF8000000u, "-134217728"},
        {"%i,\n", 0xEFA69B16u, "-274293994,\n"},
        {"%i,\n", 0xFFFFFFFFu, "-1,\n"},
    };
    for (const auto& c : cases) {
        std::FILE* sink = std::tmpfile();
        ASSERT_NE(sink, nullptr);
        write_to_sink(sink, c.format, c.value);
        EXPECT_EQ(read_all(sink), c.expected) << c.value;
        std::fclose(sink);
    }
}

}  // namespace
