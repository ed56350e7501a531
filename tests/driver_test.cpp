// The driver's arithmetic: the shortest of ten intervals, with the clock's readings scripted.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "interval_clock.h"
#include "measure.h"
#include "scripted_platform.h"
#include "test_support.h"

namespace {

TEST(KeepShorter, TakesTheLeastUnsignedDifference)
{
    const Ticks max = ~Ticks{0};
    const struct {
        Ticks best, t0, t1, expected;
    } cases[] = {
        {max, 100, 150, 50},        // first repetition
        {50, 100, 140, 40},         // shorter wins
        {40, 100, 140, 40},         // a tie keeps best
        {40, 100, 200, 40},         // longer loses
        {40, 150, 100, 40},         // second reading below the first wraps and loses
        {max, 150, 100, max - 49},  // ... unless nothing else has been seen
        {max, max - 5, 4, 10},      // a reading that wraps around the counter is fine
        {max, 7, 7, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(keep_shorter(c.best, c.t0, c.t1), c.expected)
            << c.best << " " << c.t0 << " " << c.t1;
    }
}

// Runs measure_chain_count<1> with the precise clock returning the given readings.
Ticks measure_with_readings(std::deque<ULONGLONG> readings, std::FILE* sink)
{
    PlatformScript script;
    script.precise_readings = std::move(readings);
    reset_platform(script);
    clock_init();
    fill_test_buffer();
    return measure_chain_count<1>(sink);
}

TEST(MeasureChainCount, ReturnsTheLeastOfTenAndIgnoresWrappedIntervals)
{
    const Ticks best = measure_with_readings({1000,  1900, 2000, 2700, 3000, 2500 /* wraps */,
                                              4000,  4650, 5000, 5650, 6000, 6800,
                                              7000,  7900, 8000, 8700, 9000, 9651,
                                              10000, 10990},
                                             nullptr);
    EXPECT_EQ(best, 650u);
    EXPECT_EQ(platform_script.clock_calls, 20);
}

TEST(MeasureChainCount, TenWrappedIntervalsGiveTheLeastWrappedValue)
{
    std::deque<ULONGLONG> readings;
    for (int i = 0; i < 10; ++i) {
        readings.push_back(100);
        readings.push_back(i == 3 ? 1 : 90);
    }
    EXPECT_EQ(measure_with_readings(readings, nullptr), ~Ticks{0} - 98);
}

TEST(MeasureChainCount, EveryRepetitionReachesTheSinkInOrder)
{
    std::FILE* sink = std::tmpfile();
    ASSERT_NE(sink, nullptr);
    measure_with_readings({}, sink);
    const std::string lines = read_all(sink);
    std::fclose(sink);

    EXPECT_EQ(lines, ten_sink_lines(sweep_buffer(), run_chains<1>()));
}

}  // namespace
