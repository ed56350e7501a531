// The pinned-thread group that mlp-map's background load and its CPUs measuring together run
// on: threads that start on their CPUs or say which cannot, that are stopped and joined on
// every way out of a scope, an exception included; and the crew, whose every slot does each
// step, on its own CPU, past a gate that lets none through before all have come.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "run/load.h"
#include "run/pinned_threads.h"
#include "run/together.h"
#include "system/system.h"

namespace {

constexpr int NO_SUCH_CPU = 1023;

// What a group's threads did: the CPU each set up on (-1: none), how many bodies began and
// how many still run.
struct Seen {
    explicit Seen(std::size_t threads) : setup_cpus(threads) {}
    std::vector<std::atomic<int>> setup_cpus;
    std::atomic<int> began{0};
    std::atomic<int> running{0};
};

void start_watched(PinnedThreads& group, Seen& seen, const std::vector<int>& cpus,
                   const std::string& what, std::string& error)
{
    for (std::atomic<int>& cpu : seen.setup_cpus)
        cpu = -1;
    ThreadWork work;
    work.what = what;
    work.setup = [&seen](std::size_t index) { seen.setup_cpus[index] = current_cpu(); };
    work.body = [&seen](std::stop_token stop, std::size_t) {
        ++seen.began;
        ++seen.running;
        while (!stop.stop_requested())
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        --seen.running;
    };
    error = start_pinned_threads(group, cpus, work);
}

// The test's own CPU, which it pins itself to, and another.
class PinnedThreadsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        own = current_cpu();
        if (own < 0 || describe_processor().logical_cpus < 2)
            GTEST_SKIP() << "needs two CPUs";
        ASSERT_EQ(pin_to_cpu(own), "");
        other = own == 0 ? 1 : 0;
    }

    int own = -1;
    int other = -1;
};

TEST_F(PinnedThreadsTest, StartOnEveryCpuOrSayWhichCannotWithNoneLeftRunning)
{
    struct Case {
        const char* what_it_is;
        std::vector<int> cpus;
        std::string what;
        std::string error_starts_with;  // empty: starts
        std::vector<int> setup_cpus;    // -1: no setup there
    };
    const Case cases[] = {
        {"every CPU", {other, own}, "a load thread", "", {other, own}},
        {"none", {}, "", "", {}},
        // The thread on the CPU that exists has started, and must be stopped again.
        {"a CPU that does not exist last",
         {other, NO_SUCH_CPU},
         "a load thread",
         "cannot run a load thread on CPU 1023: ",
         {other, -1}},
        {"a CPU that does not exist first",
         {NO_SUCH_CPU, other},
         "",
         "cannot run on CPU 1023: ",
         {-1, other}},
    };
    for (const Case& c : cases) {
        PinnedThreads group;
        Seen seen(c.cpus.size());
        std::string error;
        start_watched(group, seen, c.cpus, c.what, error);
        std::vector<int> setup_cpus;
        for (const std::atomic<int>& cpu : seen.setup_cpus)
            setup_cpus.push_back(cpu);
        EXPECT_EQ(setup_cpus, c.setup_cpus) << c.what_it_is;
        if (c.error_starts_with.empty()) {
            EXPECT_EQ(error, "") << c.what_it_is;
            EXPECT_EQ(group.threads.size(), c.cpus.size()) << c.what_it_is;
        } else {
            EXPECT_EQ(error.rfind(c.error_starts_with, 0), 0u) << c.what_it_is << ": " << error;
            EXPECT_GT(error.size(), c.error_starts_with.size()) << c.what_it_is;
            EXPECT_EQ(error.find('\n'), std::string::npos) << c.what_it_is << ": " << error;
            EXPECT_TRUE(group.threads.empty()) << c.what_it_is;
            EXPECT_EQ(seen.running, 0) << c.what_it_is;
        }
        stop_pinned_threads(group);
        EXPECT_EQ(seen.running, 0) << c.what_it_is;
        stop_pinned_threads(group);  // again, on a group stopped
    }
}

// A std::thread still joinable when the scope ends would end the program here.
TEST_F(PinnedThreadsTest, LeavingAScopeByAnExceptionStopsAndJoinsTheThreads)
{
    Seen seen(2);
    EXPECT_THROW(
        {
            PinnedThreads group;
            std::string error;
            start_watched(group, seen, {own, other}, "", error);
            EXPECT_EQ(error, "");
            throw std::runtime_error("leaving");
        },
        std::runtime_error);
    EXPECT_EQ(seen.began, 2);
    EXPECT_EQ(seen.running, 0);

    // A crew whose thread waits for its next step, and a load at full speed.
    EXPECT_THROW(
        {
            Crew crew;
            ASSERT_EQ(start_crew(crew, {own, other}), "");
            run_on_crew(crew, [](std::size_t) {});
            throw std::runtime_error("leaving");
        },
        std::runtime_error);
    EXPECT_THROW(
        {
            Load load;
            ASSERT_EQ(start_load(load, {LoadKind::write, {}, {other}, 1 << 20}), "");
            set_load_delay(load, 0);
            throw std::runtime_error("leaving");
        },
        std::runtime_error);
}

// Every slot does every step on its own CPU, and what it wrote is the caller's to read when
// run_on_crew() returns; no slot leaves the gate before all have come to it. Three slots on
// two CPUs share one: the gate still lets them through, only later.
TEST_F(PinnedThreadsTest, CrewRunsEachStepOnEverySlotOnItsCpu)
{
    constexpr int STEPS = 200;
    const std::vector<std::vector<int>> crews = {{own}, {own, other}, {own, other, other}};
    for (const std::vector<int>& cpus : crews) {
        const std::size_t slots = cpus.size();
        Crew crew;
        ASSERT_EQ(start_crew(crew, cpus), "") << slots << " slots";
        std::vector<int> steps_done(slots, 0);  // plain: run_on_crew() orders them
        std::vector<int> slot_cpus(slots, -1);
        std::atomic<std::size_t> arrived{0};
        std::atomic<int> early{0};
        for (int step = 0; step < STEPS; ++step) {
            run_on_crew(crew, [&](std::size_t slot) {
                ++steps_done[slot];
                slot_cpus[slot] = current_cpu();
                arrived.fetch_add(1);
                pass_gate(crew.gate);
                if (arrived.load() < slots * static_cast<std::size_t>(step + 1))
                    ++early;
            });
            ASSERT_EQ(steps_done, std::vector<int>(slots, step + 1)) << slots << " slots";
        }
        EXPECT_EQ(slot_cpus, cpus) << slots << " slots";
        EXPECT_EQ(early, 0) << slots << " slots";
        stop_crew(crew);
        stop_crew(crew);
    }
}

TEST_F(PinnedThreadsTest, CrewSaysWhichCpuItCannotRunOnAndStartsAgain)
{
    Crew crew;
    const std::string error = start_crew(crew, {own, other, NO_SUCH_CPU});
    EXPECT_EQ(error.rfind("cannot run on CPU 1023: ", 0), 0u) << error;
    EXPECT_TRUE(crew.pinned.threads.empty());

    ASSERT_EQ(start_crew(crew, {own, other}), "");
    std::vector<int> steps_done(2, 0);
    for (int step = 0; step < 3; ++step)
        run_on_crew(crew, [&](std::size_t slot) { ++steps_done[slot]; });
    EXPECT_EQ(steps_done, std::vector<int>(2, 3));
}

}  // namespace
