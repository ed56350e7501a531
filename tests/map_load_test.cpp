// mlp-map's background load: what --load and --load-cpus take, and threads that start, move
// bytes at the level they are given, idle at none and stop, or say why they cannot start.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "command_line/option_values.h"
#include "run/load.h"
#include "system/system.h"
#include "units.h"

namespace {

using std::chrono::milliseconds;

// 8 << 20 is 8 MiB. The shift is done in int before it widens to 64 bits, so a size of 2 GiB or
// more would need a 64-bit left operand.
constexpr std::uint64_t SMALL_BUFFER = 8 << 20;

// The delays come back with NO_LOAD put first though no text names it, then rising and without
// duplicates, with max read as 0: "write:1000,MAX,10" gives NO_LOAD, 0, 10, 1000. Letter case does
// not matter, in the kind or in max.
TEST(MapLoadOptions, ReadsKindsAndDelays)
{
    const std::vector<std::int64_t> default_levels = {NO_LOAD, 0, 30, 100, 300, 1000, 3000};
    struct Case {
        const char* text;
        LoadKind kind;
        std::vector<std::int64_t> delays;
    };
    const Case cases[] = {
        {"read", LoadKind::read, default_levels},
        {"Write", LoadKind::write, default_levels},
        {"COPY", LoadKind::copy, default_levels},
        {"read:0", LoadKind::read, {NO_LOAD, 0}},
        {"read:max", LoadKind::read, {NO_LOAD, 0}},
        {"write:1000,MAX,10", LoadKind::write, {NO_LOAD, 0, 10, 1000}},
        {"copy:50,50,1000000", LoadKind::copy, {NO_LOAD, 50, 1000000}},
    };
    for (const Case& c : cases) {
        // The kind starts as read, so it is the write and copy rows that show whether the parser
        // sets it.
        LoadKind kind = LoadKind::read;
        std::vector<std::int64_t> delays;
        EXPECT_FALSE(is_refused(parse_load(c.text, kind, delays))) << c.text;
        EXPECT_EQ(kind, c.kind) << c.text;
        EXPECT_EQ(delays, c.delays) << c.text;
    }
    // DEFAULT_LOAD_DELAYS does not hold NO_LOAD, so it is compared with the expected list from its
    // second entry on.
    EXPECT_EQ(
        std::vector<std::int64_t>(std::begin(DEFAULT_LOAD_DELAYS), std::end(DEFAULT_LOAD_DELAYS)),
        std::vector<std::int64_t>(default_levels.begin() + 1, default_levels.end()));
}

TEST(MapLoadOptions, RefusesBadLoads)
{
    // The text starts with the quote that closes the refused value, so a row only adds the value:
    // "load delay 'x" + bad_delay.
    const std::string bad_delay = "' is not a whole number from 0 to 1000000, nor max";
    struct Case {
        const char* text;
        std::string error;
    };
    // The kind is judged before the delays, so ":0" is refused for its empty kind. Only the first
    // colon splits: "read:10:20" has the one delay '10:20'. Nothing at all after the colon has its
    // own message, while an empty item beside a comma is quoted as ''. The value of twenty nines
    // does not fit in 64 bits and must be refused, not wrapped into range.
    const Case cases[] = {
        {"foo", "unknown load kind 'foo' (read, write or copy)"},
        {"", "unknown load kind '' (read, write or copy)"},
        {"reads:0", "unknown load kind 'reads' (read, write or copy)"},
        {":0", "unknown load kind '' (read, write or copy)"},
        {"read:", "no load delay after ':'"},
        {"read:x", "load delay 'x" + bad_delay},
        {"read:-1", "load delay '-1" + bad_delay},
        {"read:1000001", "load delay '1000001" + bad_delay},
        {"read:99999999999999999999", "load delay '99999999999999999999" + bad_delay},
        {"read:1.5", "load delay '1.5" + bad_delay},
        {"read:10,", "load delay '" + bad_delay},
        {"read:,10", "load delay '" + bad_delay},
        {"read:10:20", "load delay '10:20" + bad_delay},
        {"read: 10", "load delay ' 10" + bad_delay},
    };
    for (const Case& c : cases) {
        LoadKind kind = LoadKind::read;
        std::vector<std::int64_t> delays;
        const Refusal refusal = parse_load(c.text, kind, delays);
        EXPECT_STREQ(refusal.option, "--load") << c.text;
        EXPECT_EQ(refusal.why, c.error) << c.text;
    }
}

// CPU lists come out rising and without duplicates, with both ends of a range included:
// "3,1,3,2-3" gives 1, 2, 3 and "7-7" gives 7 alone.
TEST(MapLoadOptions, ReadsCpuLists)
{
    struct Case {
        const char* text;
        std::vector<int> cpus;
    };
    const Case cases[] = {
        {"1", {1}},   {"0,2-5", {0, 2, 3, 4, 5}}, {"3,1,3,2-3", {1, 2, 3}},
        {"7-7", {7}}, {"1023", {1023}},
    };
    for (const Case& c : cases) {
        std::vector<int> cpus;
        EXPECT_EQ(parse_cpu_list(c.text, cpus), "") << c.text;
        EXPECT_EQ(cpus, c.cpus) << c.text;
    }
    // 1024 is one past the highest CPU number, alone or as the end of a range. A range that runs
    // backwards, such as 5-2, is refused rather than swapped or read as empty.
    for (const char* text : {"-1", "x", "1,,2", "1,", "5-2", "1-2-3", "2-", "1024", "0-1024", "1.0",
                             "99999999999999999999"}) {
        std::vector<int> cpus;
        const std::string error = parse_cpu_list(text, cpus);
        EXPECT_NE(error.find("is not a CPU from 0 to 1023 nor a range such as 2-5"),
                  std::string::npos)
            << text << ": " << error;
    }
    std::vector<int> cpus;
    EXPECT_EQ(parse_cpu_list("", cpus), "no CPU given");
}

// One load thread on a CPU other than the test's own, which the test pins itself to.
class MapLoad : public ::testing::Test {
protected:
    void SetUp() override
    {
        const int own = current_cpu();
        // A negative number means that the own CPU is unknown, and then no other can be chosen. A
        // skip in SetUp keeps the test's body from running.
        if (own < 0 || describe_processor().logical_cpus < 2)
            GTEST_SKIP() << "needs two CPUs";
        // The pin comes before any load starts: a test thread that moved onto the load's CPU would
        // slow the load it measures.
        ASSERT_EQ(pin_to_cpu(own), "");
        // CPU 1 where the test runs on CPU 0, otherwise CPU 0: a test on CPU 5 loads CPU 0.
        request.cpus = {own == 0 ? 1 : 0};
        request.buffer_bytes = SMALL_BUFFER;
    }
    // GoogleTest calls this after a skip or a failed assertion too, so stop_load must accept a
    // load that was not started or has already stopped.
    void TearDown() override { stop_load(load); }

    // The load's bytes per second over a stretch at a level, after a settling moment. A
    // thread that the system held off the CPU finishes its chunk of lines before it looks at
    // the level again: at no load, the count must first stand still, for as long as it takes
    // on a busy machine.
    double rate_at(std::int64_t delay)
    {
        set_load_delay(load, delay);
        std::this_thread::sleep_for(milliseconds(10));
        // At most 100 looks of 20 ms, about two seconds. If the count still moves then, it is
        // measured all the same and the caller's check for 0 fails.
        for (int look = 0; delay == NO_LOAD && look < 100; ++look) {
            const std::uint64_t last = load_bytes_done(load);
            std::this_thread::sleep_for(milliseconds(20));
            if (load_bytes_done(load) == last)
                break;
        }
        const std::uint64_t before = load_bytes_done(load);
        const auto start = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(milliseconds(50));
        const std::uint64_t after = load_bytes_done(load);
        // The clock gives the real length of the stretch, since sleep_for may last longer than
        // asked: 5 MB in 62.5 ms are 80 MB/s, not 100.
        const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
        // Two equal counts give exactly 0, which lets the caller compare the rate at no load with
        // 0 without a tolerance.
        return static_cast<double>(after - before) / seconds.count();
    }

    LoadRequest request;
    Load load;
};

TEST_F(MapLoad, FullSpeedOutrunsASlowLevelAndNoLoadMovesNothing)
{
    for (LoadKind kind : {LoadKind::read, LoadKind::write, LoadKind::copy}) {
        request.kind = kind;
        ASSERT_EQ(start_load(load, request), "") << load_kind_name(kind);
        // A load starts idle, with its count at 0, and moves nothing until a level is set. From
        // the second kind on, this also shows that the count does not carry over from the load
        // before.
        EXPECT_EQ(load_bytes_done(load), 0u) << load_kind_name(kind);
        // A delay that spins thousands of times longer than a line takes at full speed.
        const double full = rate_at(0);
        const double slow = rate_at(20000);
        EXPECT_GT(slow, 0) << load_kind_name(kind);
        EXPECT_GT(full, 4 * slow) << load_kind_name(kind);
        EXPECT_EQ(rate_at(NO_LOAD), 0) << load_kind_name(kind);
        // The same Load is started again for the next kind, so this one's threads and buffers have
        // to be gone first.
        stop_load(load);
    }
}

TEST_F(MapLoad, StopsTwiceAndWhenNeverStarted)
{
    Load never_started;
    stop_load(never_started);
    EXPECT_EQ(load_bytes_done(never_started), 0u);

    ASSERT_EQ(start_load(load, request), "");
    // The stop comes while the thread is at the longest delay, so it must end from there too.
    set_load_delay(load, MAX_LOAD_DELAY);
    stop_load(load);
    EXPECT_TRUE(load.pinned.threads.empty());
    EXPECT_TRUE(load.buffers.empty());
    stop_load(load);
    // And starts again afterwards.
    ASSERT_EQ(start_load(load, request), "");
    EXPECT_GT(rate_at(0), 0);
}

TEST_F(MapLoad, SaysWhyItCannotStart)
{
    const int cpu = request.cpus.front();
    struct Case {
        const char* what;
        LoadRequest request;
        std::string starts_with;
    };
    // The requests are filled by position: the kind, a list left empty, the CPUs, then the bytes
    // of a buffer. 2^60 bytes are 2^20 or 1048576 TiB, printed as 1.049e+06.
    const Case cases[] = {
        {"a buffer too large",
         {LoadKind::read, {}, {cpu}, std::uint64_t{1} << 60},
         "cannot allocate the load's 1.049e+06 TiB buffer for CPU " + std::to_string(cpu) + ": "},
        // The thread on the CPU that exists starts, and must be stopped again.
        {"a CPU that does not exist",
         {LoadKind::copy, {}, {cpu, MAX_CPU_NUMBER}, SMALL_BUFFER},
         "cannot run a load thread on CPU 1023: "},
    };
    for (const Case& c : cases) {
        const std::string error = start_load(load, c.request);
        // rfind with position 0 matches at the start alone. The system's reason follows and
        // differs between platforms, so the next check asks only that there is one.
        EXPECT_EQ(error.rfind(c.starts_with, 0), 0u) << c.what << ": " << error;
        EXPECT_GT(error.size(), c.starts_with.size()) << c.what << ": the reason is missing";
        EXPECT_EQ(error.find('\n'), std::string::npos) << c.what << ": " << error;
        // A failed start leaves no thread or buffer behind, so the next case can use the same
        // Load.
        EXPECT_TRUE(load.pinned.threads.empty()) << c.what;
        EXPECT_TRUE(load.buffers.empty()) << c.what;
    }
    EXPECT_EQ(start_load(load, {LoadKind::copy, {}, {cpu}, 0}),
              "the load's buffers cannot be empty");
    EXPECT_TRUE(load.pinned.threads.empty());
}

}  // namespace
