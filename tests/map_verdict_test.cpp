// What limits each curve and each level of the memory: the rules that put the chains' peak
// beside the independent and streaming reads, the levels the sizes fall in, whether the
// core's clock can be trusted for cycles, and how the table gives them with a row's flags.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "reports/clock_text.h"
#include "reports/console_table.h"
#include "reports/csv_report.h"
#include "reports/json_report.h"
#include "reports/limit_evidence.h"
#include "system/memory_levels.h"
#include "test_support.h"
#include "units.h"
#include "verdict/clocks.h"
#include "verdict/levels.h"
#include "verdict/limits.h"
#include "verdict/run_summary.h"

namespace {

constexpr std::uint32_t STEPS = 1000;

// A confirmed cell of `walk` and K reading at `ns_per_read`.
Cell cell_at(std::size_t buffer, std::uint32_t k, Walk walk, double ns_per_read)
{
    Cell cell;
    cell.buffer_index = buffer;
    cell.k = k;
    cell.walk = walk;
    cell.steps = STEPS;
    cell.time_s = cell.fastest_s = ns_per_read * 1e-9 * k * STEPS;
    cell.samples_s = {cell.time_s};
    cell.sample_rounds = {0};
    cell.confirmed = true;
    return cell;
}

// One chase buffer's curve: one chain alone at `latency_ns`, 64 chains at the chains' peak
// rate, and the two ceilings where their rates are positive; rates in GB/s of whole lines.
struct Row {
    std::uint64_t size_bytes;
    PageSize pages;
    double latency_ns;
    double chains_gbps;
    double independent_gbps;
    double streaming_gbps;
};

void add_row(MapRun& run, const Row& row)
{
    const std::size_t index = run.buffers.size();
    Buffer buffer;
    buffer.size_bytes = row.size_bytes;
    buffer.pages = row.pages;
    run.buffers.push_back(std::move(buffer));
    const auto ns_per_line = [](double gbps) { return LINE_BYTES / gbps; };
    run.cells.push_back(cell_at(index, 1, Walk::warm, row.latency_ns));
    run.cells.push_back(cell_at(index, 64, Walk::warm, ns_per_line(row.chains_gbps)));
    if (row.independent_gbps > 0)
        run.cells.push_back(
            cell_at(index, 1, Walk::independent, ns_per_line(row.independent_gbps)));
    if (row.streaming_gbps > 0)
        run.cells.push_back(cell_at(index, 1, Walk::streaming, ns_per_line(row.streaming_gbps)));
}

// This guest's caches: 48 KiB and 1 MiB believed, a last level of 508 MiB for two CPUs not.
MapRun guest_run()
{
    MapRun run;
    run.settings.cpus = {0};
    run.context.caches = {{1, "data", 48 * KIB, 64, 0, {}, "cpuid"},
                          {2, "unified", 1 * MIB, 64, 0, {}, "cpuid"},
                          {3, "unified", 508 * MIB, 64, 2, {}, "cpuid"}};
    run.first_level_bytes = first_level_bytes(run.context.caches);
    run.replay_bytes = deepest_replay_bytes(run.context.caches);
    // The first level: 64 chains at 0.15 ns a read, the pace the core allows.
    add_row(run, {16 * KIB, PageSize::small, 1.2, 427, 250, 80});
    return run;
}

}  // namespace

// The rules in their order, on a row of 256 MiB beyond the caches (and one at the first
// level), with its 2 MiB twin where the page walk is in question.
TEST(Limits, FollowTheChainsPeakBesideTheCeilings)
{
    struct Case {
        const char* what;
        Row row;
        double on_large_pages_gbps;  // 0: no 2 MiB twin
        Limit expected;
    };
    const std::uint64_t size = 256 * MIB;
    const Case cases[] = {
        {"the first level", {32 * KIB, PageSize::small, 1.2, 300, 250, 80}, 0, Limit::core},
        {"the first level's pace", {256 * KIB, PageSize::small, 4, 427, 250, 80}, 0, Limit::core},
        {"near streaming", {size, PageSize::small, 250, 23, 25, 26}, 0, Limit::bandwidth},
        {"past both ceilings",
         {2 * MIB, PageSize::small, 5, 150, 128, 80},
         0,
         Limit::ceiling_passed},
        {"within the tolerance past streaming",
         {size, PageSize::small, 250, 27, 25, 26},
         0,
         Limit::bandwidth},
        {"past the independent reads, near streaming",
         {size, PageSize::small, 250, 24, 20, 26},
         0,
         Limit::bandwidth},
        {"past the independent reads, far below streaming",
         {size, PageSize::small, 250, 12, 10, 26},
         0,
         Limit::ceiling_passed},
        {"faster on 2 MiB pages", {size, PageSize::small, 300, 3, 4, 26}, 4.5, Limit::page_walk},
        {"2 MiB pages no faster",
         {size, PageSize::small, 300, 4, 4.2, 26},
         4.4,
         Limit::reads_in_flight},
        {"near the independent reads",
         {size, PageSize::small, 250, 4.2, 4.0, 26},
         0,
         Limit::reads_in_flight},
        {"below both ceilings", {size, PageSize::small, 250, 2, 4, 26}, 0, Limit::core},
        {"no ceilings measured", {size, PageSize::small, 250, 4, 0, 0}, 0, Limit::unknown},
        {"faster on 2 MiB pages, no ceilings measured",
         {size, PageSize::small, 300, 3, 0, 0},
         4.5,
         Limit::page_walk},
    };
    for (const Case& c : cases) {
        MapRun run = guest_run();
        const std::size_t index = run.buffers.size();
        add_row(run, c.row);
        if (c.on_large_pages_gbps > 0)
            add_row(run, {size, PageSize::large, c.row.latency_ns, c.on_large_pages_gbps,
                          c.row.independent_gbps, c.row.streaming_gbps});
        const CurveLimit limit = summarise_run(run).curves[index].limit;
        EXPECT_EQ(limit.limit, c.expected) << c.what << ": " << limit_evidence(limit);
        EXPECT_EQ(limit_evidence(limit).empty(), c.expected == Limit::unknown) << c.what;
        // A ceiling the chains pass is named in the evidence, whatever the verdict.
        const double chains = c.row.chains_gbps;
        const bool past_streaming =
            chains > 1.05 * c.row.streaming_gbps && c.row.streaming_gbps > 0;
        const bool past_independent =
            chains > 1.05 * c.row.independent_gbps && c.row.independent_gbps > 0;
        const bool named = limit_evidence(limit).find("pass") != std::string::npos;
        if (c.expected != Limit::core && c.expected != Limit::page_walk) {
            EXPECT_EQ(named, past_streaming || past_independent)
                << c.what << ": " << limit_evidence(limit);
        }
    }
}

// With --cpus, a level the CPUs share gives every one of them one verdict, the machine's: its
// chains beside its ceilings, the sums over the CPUs. Here CPU 0's chains come near its own
// streaming (bandwidth alone) and CPU 1's near its own independent reads (reads in flight
// alone); together they come within 0.83 of the machine's streaming. A level of each CPU's
// own, or one the system reports shared with others but not with every one of them, keeps
// each CPU's own verdict; so does memory where their buffers lie on different nodes.
TEST(Limits, OneLevelTheCpusShareGivesEachTheMachinesVerdict)
{
    struct Case {
        const char* what;
        std::uint64_t size;
        std::vector<int> last_level_shared_by;
        int second_cpus_node;
        bool shared;
    };
    const Case cases[] = {
        {"main memory", 256 * MIB, {0, 1}, ANY_NODE, true},
        {"main memory, the buffers on two nodes", 256 * MIB, {0, 1}, 1, false},
        {"a last level shared by both", 8 * MIB, {0, 1}, ANY_NODE, true},
        {"between the second and last levels, which both share", 900 * KIB, {0, 1}, ANY_NODE, true},
        {"a last level shared by the first and another", 8 * MIB, {0, 2}, ANY_NODE, false},
        {"each CPU's own second level", 512 * KIB, {0, 1}, ANY_NODE, false},
    };
    for (const Case& c : cases) {
        MapRun run = guest_run();
        run.settings.cpus = {0, 1};
        run.settings.chains = {1, 64};
        run.settings.kernels = {Kernel::chase};
        run.settings.pages = {PageSize::small};
        run.context.caches = {{1, "data", 48 * KIB, 64, 1, {0}, "sysfs"},
                              {2, "unified", 1 * MIB, 64, 1, {0}, "sysfs"},
                              {3, "unified", 32 * MIB, 64, 2, c.last_level_shared_by, "sysfs"}};
        run.first_level_bytes = first_level_bytes(run.context.caches);
        run.buffers.clear();
        run.cells.clear();
        add_row(run, {c.size, PageSize::small, 100, 20, 30, 22});
        add_row(run, {c.size, PageSize::small, 100, 18, 21, 24});
        run.buffers[1].cpu_slot = 1;
        run.buffers[1].node = c.second_cpus_node;
        run.buffers[0].node = c.second_cpus_node == ANY_NODE ? ANY_NODE : 0;

        const RunSummary summary = summarise_run(run);
        ASSERT_EQ(summary.machines.size(), 1u) << c.what;
        const MachineFigures& machine = summary.machines.front();
        EXPECT_EQ(machine.shared, c.shared) << c.what;
        EXPECT_NEAR(machine.machine.bytes_per_s.value(), 38e9, 1e-3) << c.what;
        EXPECT_NEAR(machine.machine.independent_bytes_per_s.value(), 51e9, 1e-3) << c.what;
        EXPECT_NEAR(streaming_ceiling(machine.machine).value(), 46e9, 1e-3) << c.what;
        const Limit first = summary.curves[0].limit.limit;
        const Limit second = summary.curves[1].limit.limit;
        if (c.shared) {
            EXPECT_EQ(machine.limit.limit, Limit::bandwidth) << c.what;
            EXPECT_EQ(first, Limit::bandwidth) << c.what;
            EXPECT_EQ(second, Limit::bandwidth) << c.what;
            EXPECT_EQ(limit_evidence(summary.curves[1].limit),
                      "all CPUs together: chains 38 GB/s, independent reads 51, streaming 46: "
                      "the chains at 0.83 of streaming")
                << c.what;
        } else {
            EXPECT_EQ(machine.limit.limit, Limit::unknown) << c.what;
            EXPECT_EQ(first, Limit::bandwidth) << c.what;
            EXPECT_EQ(second, Limit::reads_in_flight) << c.what;
            EXPECT_EQ(limit_evidence(summary.curves[1].limit).rfind("chains 18 GB/s", 0), 0u)
                << c.what;
        }
        // Each CPU's level gives its sizes' verdict, and the table of all CPUs the machine's.
        for (const LevelSummary& level : summary.levels)
            EXPECT_EQ(level.limit, level.cpu_slot == 0 ? first : second) << c.what;
        std::FILE* table = std::tmpfile();
        ASSERT_NE(table, nullptr);
        print_tables(table, run, summary);
        const std::string text = read_all(table);
        std::fclose(table);
        const std::string row = text.substr(text.find("\n", text.find("all CPUs together")));
        EXPECT_NE(row.find(c.shared ? "  bandwidth\n" : "  each CPU's\n"), std::string::npos)
            << c.what << "\n"
            << text;
    }
}

// The machine's page walk: its chains on 4 KiB pages beside its chains on 2 MiB pages.
TEST(Limits, TheMachinesPageWalkWeighsItsSumsOnBothPageSizes)
{
    MapRun run = guest_run();
    run.settings.cpus = {0, 1};
    run.settings.chains = {1, 64};
    run.settings.kernels = {Kernel::chase};
    run.settings.pages = {PageSize::small, PageSize::large};
    run.buffers.clear();
    run.cells.clear();
    // On 4 KiB pages each CPU at 3 GB/s; on 2 MiB pages one at 4.5, the other at 3.
    for (const auto& [pages, first_gbps, second_gbps] :
         {std::tuple{PageSize::small, 3.0, 3.0}, std::tuple{PageSize::large, 4.5, 3.0}}) {
        add_row(run, {256 * MIB, pages, 300, first_gbps, 4, 26});
        add_row(run, {256 * MIB, pages, 300, second_gbps, 4, 26});
        run.buffers.back().cpu_slot = 1;
    }
    const RunSummary summary = summarise_run(run);
    ASSERT_EQ(summary.machines.size(), 2u);
    const CurveLimit& limit = summary.machines[0].limit;
    // 7.5 GB/s on 2 MiB pages over 6 on 4 KiB: 1.25, past PAGE_WALK_GAIN.
    EXPECT_EQ(limit.limit, Limit::page_walk) << limit_evidence(limit);
    EXPECT_NEAR(limit.large_pages_gain.value(), 1.25, 1e-9);
    EXPECT_EQ(summary.curves[0].limit.limit, Limit::page_walk);
    EXPECT_EQ(summary.curves[1].limit.limit, Limit::page_walk)
        << "its own 2 MiB pages are no faster, yet the memory it shares answers for it";
}

// A curve still rises where its peak is its largest K's, by more than the spread of confirmed
// cells over the K before; a plateau, or a peak before the largest K, does not.
TEST(Curves, StillRiseWhereThePeakIsTheLargestChainCount)
{
    const struct {
        const char* what;
        std::vector<std::pair<std::uint32_t, double>> ns_per_read;  // K and time per read
        bool still_rising;
    } cases[] = {
        {"rising to the end", {{1, 150}, {64, 3.6}, {96, 3.4}, {128, 3.0}}, true},
        {"a plateau whose last K leads by less than the spread",
         {{1, 150}, {64, 3.6}, {96, 3.42}, {128, 3.40}},
         false},
        {"a peak before the largest K", {{1, 150}, {64, 3.6}, {96, 3.39}, {128, 3.47}}, false},
        {"one chain count", {{1, 150}}, false},
    };
    for (const auto& c : cases) {
        MapRun run = guest_run();
        const std::size_t index = run.buffers.size();
        Buffer buffer;
        buffer.size_bytes = GIB;
        run.buffers.push_back(buffer);
        for (const auto& [k, ns] : c.ns_per_read)
            run.cells.push_back(cell_at(index, k, Walk::warm, ns));
        EXPECT_EQ(summarise_curve(run, index, 0).still_rising, c.still_rising) << c.what;
    }
}

// Each size falls in the level believed to hold it, up to three quarters full; main memory
// starts at four times the replay's depth; the sizes between belong to none.
TEST(Levels, NameTheLevelEachSizeFallsIn)
{
    MapRun guest = guest_run();  // no last level believed: the replay's 32 MiB stands for it
    MapRun large = guest_run();  // a believed 96 MiB last level
    large.context.caches[2] = {3, "unified", 96 * MIB, 64, 0, {}, "cpuid"};
    large.replay_bytes = deepest_replay_bytes(large.context.caches);
    const struct {
        const MapRun* run;
        std::uint64_t size;
        const char* level;
    } cases[] = {
        {&guest, 16 * KIB, "L1"},  {&guest, 36 * KIB, "L1"},      {&guest, 40 * KIB, ""},
        {&guest, 512 * KIB, "L2"}, {&guest, 1 * MIB, ""},         {&guest, 16 * MIB, "last level"},
        {&guest, 64 * MIB, ""},    {&guest, 128 * MIB, "memory"}, {&large, 64 * MIB, "L3"},
        {&large, 128 * MIB, ""},   {&large, 512 * MIB, "memory"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(level_of_size(*c.run, c.size), c.level) << size_text(c.size);
}

// A tie between verdicts goes to the largest size's, for the level's verdict and its runner-up
// alike (mlp-report's rule too).
TEST(Levels, BreakTiesWithTheLargestSize)
{
    enum Verdict { core, bandwidth, in_flight };
    const auto row = [](std::uint64_t size, Verdict verdict) -> Row {
        switch (verdict) {
            case core:
                return {size, PageSize::small, 250, 2, 4, 26};
            case bandwidth:
                return {size, PageSize::small, 250, 22, 40, 26};
            default:
                return {size, PageSize::small, 250, 4.2, 4.0, 26};
        }
    };
    const struct {
        std::vector<Verdict> by_size;  // 128, 192, 256, 384, 512 MiB
        Limit limit;
        Limit runner_up;
        std::size_t runner_up_sizes;
    } cases[] = {
        {{in_flight, core}, Limit::core, Limit::reads_in_flight, 1},
        {{core, in_flight}, Limit::reads_in_flight, Limit::core, 1},
        {{core, in_flight, bandwidth, bandwidth, core}, Limit::core, Limit::bandwidth, 2},
        {{bandwidth, core, in_flight}, Limit::reads_in_flight, Limit::core, 1},
    };
    const std::uint64_t sizes[] = {128 * MIB, 192 * MIB, 256 * MIB, 384 * MIB, 512 * MIB};
    for (const auto& c : cases) {
        MapRun run = guest_run();
        for (std::size_t i = 0; i < c.by_size.size(); ++i)
            add_row(run, row(sizes[i], c.by_size[i]));
        const LevelSummary memory = summarise_run(run).levels.back();
        ASSERT_EQ(memory.name, "memory");
        EXPECT_EQ(memory.limit, c.limit) << c.by_size.size() << " sizes";
        EXPECT_EQ(memory.runner_up, c.runner_up) << c.by_size.size() << " sizes";
        EXPECT_EQ(memory.runner_up_sizes, c.runner_up_sizes);
    }
}

// A level's verdict is its sizes' most common one, with the evidence of the largest such size.
TEST(Levels, TakeTheVerdictOfMostOfTheirSizes)
{
    MapRun run = guest_run();
    add_row(run, {128 * MIB, PageSize::small, 250, 4.2, 4.0, 26});  // reads in flight
    add_row(run, {256 * MIB, PageSize::small, 250, 2, 4, 26});      // core
    add_row(run, {512 * MIB, PageSize::small, 260, 4.3, 4.1, 26});  // reads in flight
    const std::vector<LevelSummary> levels = summarise_run(run).levels;
    ASSERT_EQ(levels.size(), 2u);
    EXPECT_EQ(levels[0].name, "L1");
    EXPECT_EQ(levels[0].limit, Limit::core);
    const LevelSummary& memory = levels[1];
    EXPECT_EQ(memory.name, "memory");
    EXPECT_EQ(memory.sizes, (std::vector<std::uint64_t>{128 * MIB, 256 * MIB, 512 * MIB}));
    EXPECT_EQ(memory.limit, Limit::reads_in_flight);
    EXPECT_EQ(memory.sizes_agreeing, 2u);
    EXPECT_EQ(memory.sizes_judged, 3u);
    EXPECT_EQ(memory.runner_up, Limit::core);
    EXPECT_EQ(memory.runner_up_sizes, 1u);
    EXPECT_EQ(levels[0].runner_up, Limit::unknown) << "all of L1's sizes agree";
    EXPECT_NE(limit_evidence(memory.evidence).find("chains 4.3 GB/s"), std::string::npos)
        << limit_evidence(memory.evidence);
    EXPECT_DOUBLE_EQ(memory.latency_ns.value(), 250);
    EXPECT_DOUBLE_EQ(memory.streaming_bytes_per_s.value(), 26e9);
}

// Cycles stand on the clock's median; it is not trusted where its readings spread, or where a
// load level moves it.
TEST(CoreClock, IsTrustedOnlyWhereItHoldsStill)
{
    struct Case {
        const char* what;
        std::vector<ClockReading> readings;
        bool trusted;
        const char* why;
    };
    const Case cases[] = {
        {"still", {{3.00e9, 0}, {3.05e9, 0}, {3.00e9, 1}, {2.95e9, 1}}, true, ""},
        {"moving", {{3.0e9, 0}, {3.5e9, 0}, {2.8e9, 0}, {3.4e9, 0}}, false, "the clock moved"},
        {"slower under load",
         {{3.0e9, 0}, {3.0e9, 0}, {3.0e9, 0}, {3.0e9, 0}, {3.0e9, 0}, {2.5e9, 1}, {2.5e9, 1}},
         false,
         "the clock changes with the load: 3.00 GHz at no load, 2.50 at delay 0"},
    };
    for (const Case& c : cases) {
        MapRun run;
        run.settings.load_delays = {NO_LOAD, 0};
        run.clock = c.readings;
        const ClockSummary clock = summarise_clock(run, 0);
        EXPECT_EQ(clock.trusted, c.trusted) << c.what;
        EXPECT_EQ(clock_doubt_text(clock).rfind(c.why, 0), 0u)
            << c.what << ": " << clock_doubt_text(clock);
    }
    MapRun run;
    run.clock = {{3e9, 0}, {3e9, 0}};
    EXPECT_DOUBLE_EQ(cycles_of(run, 0, 0, 4.0 / 3).value(), 4.0);
    EXPECT_FALSE(cycles_of(MapRun{}, 0, 0, 1.0).has_value()) << "no reading, no cycles";
    EXPECT_FALSE(cycles_of(run, 1, 0, 1.0).has_value()) << "no reading on that CPU, no cycles";
}

// With --cpus each CPU's cycles stand on its own clock, in the levels, the table, the CSV and
// the document alike, and a clock that moves on one CPU untrusts that CPU's cycles alone. The
// middle half of the readings is printed as finely as it differs, and not where it does not.
TEST(CoreClock, EachCpuCountsCyclesByItsOwnClock)
{
    struct Case {
        const char* what;
        std::vector<double> second_cpu_hz;  // the first CPU reads 2 GHz throughout
        const char* second_cpu_line;
    };
    const Case cases[] = {
        {"both still", {4e9, 4e9, 4e9}, "\ncore clock of CPU 5: 4.00 GHz\n"},
        {"the second within a few MHz",
         {3.998e9, 4.0e9, 4.002e9},
         "\ncore clock of CPU 5: 4.00 GHz, half the readings 3.999 to 4.001\n"},
        {"the second moves",
         {3.5e9, 4.5e9, 4e9, 3.5e9, 4.5e9},
         "\ncore clock of CPU 5: 4.00 GHz, half the readings 3.50 to 4.50; cycles not to be "
         "trusted: the clock moved"},
    };
    for (const Case& c : cases) {
        MapRun run = guest_run();
        run.settings.cpus = {3, 5};
        run.settings.kernels = {Kernel::chase};
        run.settings.pages = {PageSize::small};
        // Buffers per size, then per CPU; 250 ns a read on each.
        run.buffers.clear();
        run.cells.clear();
        for (std::uint64_t size : {16 * KIB, 256 * MIB}) {
            for (std::size_t slot = 0; slot < 2; ++slot) {
                add_row(run, {size, PageSize::small, 250, 4.2, 4.0, 26});
                run.buffers.back().cpu_slot = slot;
            }
        }
        run.clock = {{2e9, 0, 0}, {2e9, 0, 0}, {2e9, 0, 0}};
        for (double hz : c.second_cpu_hz)
            run.clock.push_back({hz, 0, 1});

        EXPECT_TRUE(summarise_clock(run, 0).trusted) << c.what;
        EXPECT_EQ(summarise_clock(run, 1).trusted, c.second_cpu_hz.size() == 3) << c.what;
        for (const LevelSummary& level : summarise_run(run).levels)
            EXPECT_NEAR(level.latency_cycles.value(), level.cpu_slot == 0 ? 500 : 1000, 1e-6)
                << c.what << ": " << level.name;

        std::FILE* table = std::tmpfile();
        ASSERT_NE(table, nullptr);
        print_tables(table, run, summarise_run(run));
        const std::string text = read_all(table);
        std::fclose(table);
        EXPECT_NE(text.find("\ncore clock of CPU 3: 2.00 GHz\n"), std::string::npos)
            << c.what << "\n"
            << text;
        EXPECT_NE(text.find(c.second_cpu_line), std::string::npos) << c.what << "\n" << text;

        const nlohmann::json document = nlohmann::json::parse(run_json(run, summarise_run(run)));
        ASSERT_EQ(document["core_clock"].size(), 2u) << c.what;
        EXPECT_EQ(document["core_clock"][0]["cpu"], 3);
        EXPECT_DOUBLE_EQ(document["core_clock"][0]["hz"].get<double>(), 2e9);
        EXPECT_EQ(document["core_clock"][0]["trusted"], true);
        EXPECT_EQ(document["core_clock"][1]["cpu"], 5);
        EXPECT_DOUBLE_EQ(document["core_clock"][1]["hz"].get<double>(), 4e9);
        EXPECT_EQ(document["core_clock"][1]["trusted"], summarise_clock(run, 1).trusted);
        for (const nlohmann::json& curve : document["curves"])
            EXPECT_NEAR(curve["latency_cycles"].get<double>(), curve["cpu"] == 3 ? 500 : 1000, 1e-6)
                << c.what;

        // The CSV's cpu and latency_cycles columns, on every row.
        std::stringstream rows(run_csv(run, summarise_run(run)));
        const auto fields_of = [&rows] {
            std::string row;
            std::getline(rows, row);
            std::vector<std::string> fields;
            std::stringstream cells(row);
            for (std::string field; std::getline(cells, field, ',');)
                fields.push_back(field);
            if (!row.empty() && row.back() == ',')
                fields.emplace_back();  // an empty last field, such as a node not named
            return fields;
        };
        const std::vector<std::string> header = fields_of();
        const auto column = [&header](const char* name) {
            return std::find(header.begin(), header.end(), name) - header.begin();
        };
        std::size_t rows_read = 0;
        for (std::vector<std::string> fields; !(fields = fields_of()).empty(); ++rows_read) {
            ASSERT_EQ(fields.size(), header.size());
            EXPECT_EQ(fields[column("latency_cycles")],
                      fields[column("cpu")] == "3" ? "500" : "1000")
                << c.what;
        }
        EXPECT_EQ(rows_read, run.cells.size());
    }
}

// With --cpus the level table's heading gives one clock for all the CPUs where their medians
// lie within CLOCK_SPREAD of each other, from all their readings, trusted by the same rule as
// one CPU's; 6 % apart, a line for each CPU. The documents keep each CPU's clock.
TEST(CoreClock, CpusAlikeShareOneLineAndCpusApartHaveOneEach)
{
    struct Case {
        const char* what;
        std::vector<double> second_cpu_hz;  // the first reads 4.00, 4.01 and 3.99 GHz
        std::vector<std::string> lines;
        std::vector<std::string> not_lines;
    };
    const Case cases[] = {
        {"alike",
         {4.08e9, 4.1e9, 4.12e9},
         {"\ncore clock of CPUs 3,5: 4.04 GHz, half the readings 4.00 to 4.10\n"},
         {"core clock of CPU 3", "core clock of CPU 5", "not to be trusted"}},
        {"6 % apart",
         {4.22e9, 4.24e9, 4.26e9},
         {"\ncore clock of CPU 3: 4.00 GHz, half the readings 3.995 to 4.005\n",
          "\ncore clock of CPU 5: 4.24 GHz, half the readings 4.23 to 4.25\n"},
         {"core clock of CPUs", "not to be trusted"}},
        {"alike, each moving",
         {3.7e9, 4.5e9, 4.1e9, 3.7e9, 4.5e9},
         {"\ncore clock of CPUs 3,5: 4.00 GHz, half the readings 3.92 to 4.20; cycles not to be "
          "trusted: the clock moved: half the readings 3.92 to 4.20 GHz\n"},
         {"core clock of CPU 3", "core clock of CPU 5"}},
    };
    for (const Case& c : cases) {
        MapRun run = guest_run();
        run.settings.cpus = {3, 5};
        run.settings.chains = {1, 64};
        run.settings.kernels = {Kernel::chase};
        run.settings.pages = {PageSize::small};
        run.buffers.clear();
        run.cells.clear();
        for (std::size_t slot = 0; slot < 2; ++slot) {
            add_row(run, {256 * MIB, PageSize::small, 250, 4.2, 4.0, 26});
            run.buffers.back().cpu_slot = slot;
        }
        run.clock = {{4e9, 0, 0}, {4.01e9, 0, 0}, {3.99e9, 0, 0}};
        for (double hz : c.second_cpu_hz)
            run.clock.push_back({hz, 0, 1});
        const RunSummary summary = summarise_run(run);
        std::FILE* table = std::tmpfile();
        ASSERT_NE(table, nullptr);
        print_tables(table, run, summary);
        const std::string text = read_all(table);
        std::fclose(table);
        for (const std::string& line : c.lines)
            EXPECT_NE(text.find(line), std::string::npos) << c.what << ": " << line << "\n" << text;
        for (const std::string& line : c.not_lines)
            EXPECT_EQ(text.find(line), std::string::npos) << c.what << ": " << line << "\n" << text;
        const nlohmann::json document = nlohmann::json::parse(run_json(run, summary));
        EXPECT_EQ(document["core_clock"].size(), 2u) << c.what;
    }
}

// A row's flags are a word or two each, always in the same order, whichever of them are raised.
TEST(Table, FlagsAreAWordOrTwoInTheirOrder)
{
    using Raise = void (*)(Buffer&, CurveSummary&);
    const Raise part_large = [](Buffer& buffer, CurveSummary&) {
        buffer.pages = PageSize::large;
        buffer.large_page_fraction = 0.874;
    };
    const Raise every = [](Buffer& buffer, CurveSummary& curve) {
        buffer.pages = PageSize::large;
        buffer.large_page_fraction = 0.5;
        curve.latency_ns.reset();
        curve.lone_chain_slower = curve.running_differs = true;
        curve.running_ns = 30;
        curve.two_states = curve.unsteady = curve.unconfirmed = {4};
        curve.slower_than_history = curve.core_limited = curve.off_target = {8};
    };
    const struct {
        const char* what;
        Raise raise;
        const char* flags;
    } cases[] = {
        {"none", [](Buffer&, CurveSummary&) {}, ""},
        {"2 MiB pages over part of the buffer", part_large, "87 % on 2 MiB"},
        {"2 MiB pages over nearly all of it",
         [](Buffer& buffer, CurveSummary&) {
             buffer.pages = PageSize::large;
             buffer.large_page_fraction = 0.998;
         },
         "99 % on 2 MiB"},
        {"2 MiB pages over all of it",
         [](Buffer& buffer, CurveSummary&) {
             buffer.pages = PageSize::large;
             buffer.large_page_fraction = 1;
         },
         ""},
        {"no cell confirmed", [](Buffer&, CurveSummary& curve) { curve.latency_ns.reset(); },
         "no latency"},
        {"a running walk slower than the warm",
         [](Buffer&, CurveSummary& curve) {
             curve.running_differs = true;
             curve.running_ns = 30;
         },
         "running slower"},
        {"a running walk faster than the warm",
         [](Buffer&, CurveSummary& curve) {
             curve.running_differs = true;
             curve.running_ns = 10;
         },
         "running faster"},
        {"two of the chain counts' flags",
         [](Buffer&, CurveSummary& curve) {
             curve.core_limited = curve.unconfirmed = {1, 2};
         },
         "unconfirmed, core-limited"},
        {"every flag", every,
         "50 % on 2 MiB, no latency, one chain slower, running slower, two states, unsteady, "
         "unconfirmed, slower than before, core-limited, calibration off"},
    };
    for (const auto& c : cases) {
        Buffer buffer;
        CurveSummary curve;
        curve.latency_ns = curve.one_chain_ns = 20;
        c.raise(buffer, curve);
        EXPECT_EQ(row_flags(buffer, curve), c.flags) << c.what;
    }
}

// A row gives its limit in a column of its own, then its flags; a level of one size gives that
// size, not a range from it to itself.
TEST(Table, RowsGiveTheLimitThenTheFlagsAndLevelsTheirSizes)
{
    MapRun run = guest_run();
    run.settings.kernels = {Kernel::chase};
    run.settings.pages = {PageSize::small};
    add_row(run, {128 * MIB, PageSize::small, 250, 4.2, 4.0, 26});
    add_row(run, {256 * MIB, PageSize::small, 260, 4.3, 4.1, 26});
    std::FILE* table = std::tmpfile();
    ASSERT_NE(table, nullptr);
    print_tables(table, run, summarise_run(run));
    std::rewind(table);
    std::vector<std::string> lines;
    for (char line[512]; std::fgets(line, sizeof line, table) != nullptr;)
        lines.emplace_back(line);
    std::fclose(table);
    const auto line_of = [&lines](const std::string& start) {
        for (const std::string& line : lines) {
            if (line.find_first_not_of(' ') == line.find(start))
                return line;
        }
        return std::string();
    };
    const auto ends_with = [](const std::string& line, const std::string& end) {
        return line.size() >= end.size() &&
               line.compare(line.size() - end.size(), end.size(), end) == 0;
    };
    // Each curve ends at K = 64, its peak: where its reads in flight stop rising is not seen.
    EXPECT_TRUE(ends_with(line_of("16 KiB"), "  core             still rising, core-limited\n"))
        << line_of("16 KiB");
    EXPECT_TRUE(ends_with(line_of("128 MiB"), "  reads in flight  still rising\n"))
        << line_of("128 MiB");
    EXPECT_NE(line_of("memory").find("; still rising at 2): "), std::string::npos)
        << line_of("memory");
    EXPECT_NE(line_of("L1").find(" 16 KiB "), std::string::npos) << line_of("L1");
    EXPECT_EQ(line_of("L1").find(" to "), std::string::npos) << line_of("L1");
    EXPECT_NE(line_of("memory").find(" 128 MiB to 256 MiB "), std::string::npos)
        << line_of("memory");
}
