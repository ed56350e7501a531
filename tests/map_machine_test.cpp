// mlp-map --machine below its runs: the options and the memory it may take, the search for the
// load's levels, and what the figures say (the saturation, the machine's verdict, a mix's
// latency at a share of its saturation, an eviction), on made-up figures; and a time-bound run
// on real CPUs, which every CPU works through to one deadline.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "command_line/machine_options.h"
#include "command_line/options.h"
#include "machine/handoffs.h"
#include "machine/loaded_latency.h"
#include "machine/time_bound.h"
#include "run/spin.h"
#include "system/system.h"
#include "units.h"
#include "verdict/machine_map.h"

namespace {

SystemFacts machine_facts(std::uint64_t available_bytes, int cpus)
{
    SystemFacts system;
    system.available_bytes = available_bytes;
    system.logical_cpus = cpus;
    system.current_cpu = 0;
    for (int cpu = 0; cpu < cpus; ++cpu)
        system.usable_cpus.push_back(cpu);
    system.vector_forms = {VectorForm::plain};
    return system;
}

CommandLine parse(std::vector<const char*> arguments, const SystemFacts& system)
{
    arguments.insert(arguments.begin(), "mlp-map");
    return parse_command_line(static_cast<int>(arguments.size()), arguments.data(), system);
}

TEST(MachineOptions, TakeEveryUsableCpuAndHalfTheMemoryAtMost)
{
    const CommandLine all = parse({"--machine"}, machine_facts(64 * GIB, 8));
    ASSERT_EQ(all.exit_status, 0) << all.message;
    EXPECT_EQ(all.settings.cpus, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(all.settings.sizes, (std::vector<std::uint64_t>{MACHINE_BUFFER_BYTES}));
    EXPECT_TRUE(all.settings.history_path.empty());

    const CommandLine some = parse({"--machine", "--cpus", "2,5"}, machine_facts(64 * GIB, 8));
    ASSERT_EQ(some.exit_status, 0) << some.message;
    EXPECT_EQ(some.settings.cpus, (std::vector<int>{2, 5}));

    // 16 GiB available: 64 CPUs get buffers that hold no more than half of it, in 2 MiB pages.
    const SystemFacts small = machine_facts(16 * GIB, 64);
    const CommandLine shrunk = parse({"--machine"}, small);
    ASSERT_EQ(shrunk.exit_status, 0) << shrunk.message;
    const std::uint64_t size = shrunk.settings.sizes.front();
    EXPECT_LT(size, MACHINE_BUFFER_BYTES);
    EXPECT_GE(size, LEAST_MACHINE_BUFFER_BYTES);
    EXPECT_EQ(size % (2 * MIB), 0u);
    EXPECT_LE(machine_memory_bytes(shrunk.settings, small), 8 * GIB);

    // Too little for buffers beyond the caches: refused before anything is measured.
    const CommandLine refused = parse({"--machine"}, machine_facts(4 * GIB, 64));
    EXPECT_EQ(refused.exit_status, 1);
    EXPECT_NE(refused.message.find("--machine: 64 CPUs need"), std::string::npos)
        << refused.message;
}

TEST(MachineOptions, RefuseWhatTheMachineMapDoesNotTake)
{
    const std::vector<std::vector<const char*>> cases = {
        {"--size", "1G"},      {"--pages", "4k"},
        {"--kernel", "bytes"}, {"--chains", "1-8"},
        {"--steps", "100"},    {"--samples", "10"},
        {"--load", "read"},    {"--load-cpus", "1"},
        {"--cpu", "1"},        {"--tlb"},
        {"--quick"},           {"--history", "h.json"},
        {"--writes", "none"},  {"--time-budget", "10"},
        {"--node", "0"}};
    for (const std::vector<const char*>& option : cases) {
        std::vector<const char*> arguments = {"--machine"};
        arguments.insert(arguments.end(), option.begin(), option.end());
        const CommandLine line = parse(arguments, machine_facts(64 * GIB, 4));
        EXPECT_EQ(line.exit_status, 2) << option.front();
        EXPECT_EQ(line.message,
                  std::string("mlp-map: ") + option.front() + ": cannot go with --machine");
    }
    const CommandLine missing = parse({"--machine", "--cpus", "0,9"}, machine_facts(64 * GIB, 4));
    EXPECT_EQ(missing.exit_status, 2);
    EXPECT_NE(missing.message.find("CPU 9"), std::string::npos) << missing.message;
}

LoadedPoint point(std::optional<std::int64_t> delay, double machine_gb_s, double one_chain_ns)
{
    LoadedPoint p;
    p.delay = delay;
    p.chains_bytes_per_s = 2e9;
    p.load_bytes_per_s = machine_gb_s * 1e9 - p.chains_bytes_per_s;
    p.one_chain_ns = one_chain_ns;
    p.latency_ns = one_chain_ns * 2;
    return p;
}

// The search goes out from idle past the longest delay until the load hardly counts, splits the
// widest step between neighbours in the load's order, and stops once every step is within
// LOADED_STEP_SHARE of the saturation and the curve has its points.
TEST(LoadSearch, SplitsTheWidestStepUntilTheCurveIsDense)
{
    struct Case {
        const char* what;
        std::vector<LoadedPoint> points;
        std::optional<std::int64_t> next;
    };
    std::vector<LoadedPoint> dense = {point(std::nullopt, 2, 100)};
    for (std::int64_t delay = 10; delay >= 0; --delay)
        dense.push_back(point(delay, 2 + 9.0 * static_cast<double>(10 - delay), 100));
    std::vector<LoadedPoint> dense_but_few(dense.begin(), dense.begin() + 5);
    dense_but_few.push_back(point(0, 40, 150));
    const Case cases[] = {
        {"from idle, out past the longest delay",
         {point(std::nullopt, 2, 100), point(1, 90, 180), point(0, 100, 200)},
         4},
        {"the widest step, halfway on a log scale",
         {point(std::nullopt, 2, 100), point(64, 8, 100), point(1, 90, 180), point(0, 100, 200)},
         8},
        {"every step within the share, enough points", dense, std::nullopt},
        {"steps within the share, too few points: the widest split still", dense_but_few, 3},
        {"neighbouring delays cannot be split",
         {point(1, 50, 120), point(0, 100, 200)},
         std::nullopt},
        {"a latency step wider than its share, the bandwidth's narrow",
         {point(std::nullopt, 2, 100), point(40, 10, 100), point(20, 18, 100), point(10, 26, 100),
          point(8, 34, 100), point(6, 42, 100), point(5, 50, 100), point(4, 58, 100),
          point(3, 66, 100), point(2, 74, 100), point(0, 80, 160)},
         1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(next_delay(c.points), c.next) << c.what;
}

TEST(MachineVerdict, SaturationAndLimitFromTheScaling)
{
    const auto scaling = [](std::vector<std::pair<double, double>> gb_s) {
        std::vector<ScalingPoint> points;
        std::size_t cpus = 1;
        for (const auto& [streaming, chains] : gb_s) {
            ScalingPoint p;
            p.cpus = cpus;
            p.streaming_bytes_per_s = streaming * 1e9;
            p.chains_bytes_per_s = chains * 1e9;
            points.push_back(p);
            cpus *= 2;
        }
        return points;
    };
    // Growing to the last count: no saturation; flat from 4 CPUs on: saturated there.
    EXPECT_EQ(saturation_cpus(scaling({{40, 10}, {80, 20}, {160, 40}})), std::nullopt);
    EXPECT_EQ(saturation_cpus(scaling({{40, 10}, {80, 20}, {150, 40}, {152, 80}})),
              std::optional<std::size_t>(4));
    EXPECT_EQ(saturation_cpus(scaling({{40, 10}})), std::optional<std::size_t>(1));

    const MachineVerdict bandwidth = machine_verdict(scaling({{40, 10}, {80, 60}, {100, 90}}));
    ASSERT_TRUE(bandwidth.limit);
    EXPECT_EQ(*bandwidth.limit, MachineLimit::bandwidth);
    EXPECT_EQ(bandwidth.cpus, std::optional<std::size_t>(4));
    EXPECT_DOUBLE_EQ(*bandwidth.chains_share, 0.9);

    const MachineVerdict cores = machine_verdict(scaling({{40, 10}, {80, 20}, {160, 40}}));
    EXPECT_EQ(*cores.limit, MachineLimit::reads_in_flight);
    EXPECT_EQ(cores.cpus, std::nullopt);
    EXPECT_FALSE(machine_verdict({}).limit);
}

TEST(MachineVerdict, MixFiguresAlongItsCurve)
{
    MixCurve curve;
    curve.points = {point(std::nullopt, 2, 100), point(100, 52, 110), point(10, 102, 150),
                    point(0, 100, 400)};
    const MixSummary mix = summarise_mix(curve);
    EXPECT_EQ(mix.idle_latency_ns, std::optional<double>(100));
    EXPECT_DOUBLE_EQ(*mix.saturation_bytes_per_s, 102e9);
    // 51 GB/s lies 49/50 of the way from idle to the second point; 91.8 within the third step.
    EXPECT_NEAR(*mix.latency_at_half_ns, 100 + 10 * 49.0 / 50, 1e-9);
    EXPECT_NEAR(*mix.latency_at_90_percent_ns, 110 + 40 * (91.8 - 52) / 50, 1e-9);
    EXPECT_NEAR(*mix.reads_in_flight, 102e9 / 64 * 150e-9, 1e-6);
    EXPECT_EQ(mix.points_to_saturation, 3u);

    MixCurve idle_only;
    idle_only.points = {point(std::nullopt, 2, 100)};
    const MixSummary alone = summarise_mix(idle_only);
    EXPECT_EQ(alone.idle_latency_ns, std::optional<double>(100));
    EXPECT_FALSE(alone.saturation_bytes_per_s);
    EXPECT_FALSE(alone.latency_at_half_ns);
}

TEST(MachineVerdict, EvictedHalfWayToMemory)
{
    EXPECT_EQ(is_evicted(12, 130, 140), std::optional<bool>(true));
    EXPECT_EQ(is_evicted(12, 14, 140), std::optional<bool>(false));
    EXPECT_EQ(is_evicted(12, std::nullopt, 140), std::nullopt);
    EXPECT_EQ(is_evicted(12, 14, std::nullopt), std::nullopt);
}

TEST(Handoffs, TripsStayWithinTheBudgetAndTheirBounds)
{
    EXPECT_EQ(handoff_trips(0), 0u);
    EXPECT_EQ(handoff_trips(1), 20000u);
    // 192 CPUs: 18336 pairs.
    EXPECT_EQ(handoff_trips(18336), 200u);
    EXPECT_LE(static_cast<double>(handoff_trips(105) * 105 * HANDOFF_ROUNDS) * 1e-6,
              HANDOFF_BUDGET_S);
}

// Every CPU of a time-bound run works to the same deadline, whatever its piece costs.
TEST(TimeBoundRun, EveryCpuWorksToOneDeadline)
{
    const std::vector<int> cpus = usable_cpus();
    std::vector<int> two(cpus.begin(), cpus.begin() + std::min<std::size_t>(2, cpus.size()));
    if (two.empty())
        two = {current_cpu()};
    Crew crew;
    ASSERT_EQ(start_crew(crew, two), "");
    const std::vector<SlotWork> work = run_for(crew, two.size(), 0.05, [](std::size_t slot) {
        // One slot's pieces take four times the other's.
        spin(slot == 0 ? 1000 : 4000);
        return std::uint64_t{1};
    });
    ASSERT_EQ(work.size(), two.size());
    for (const SlotWork& slot : work) {
        EXPECT_GT(slot.lines, 0u);
        EXPECT_GE(slot.seconds, 0.05);
        EXPECT_LT(slot.seconds, 0.5);
    }
    stop_crew(crew);
}

}  // namespace
