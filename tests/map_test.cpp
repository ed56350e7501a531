// mlp-map's parts that decide what a run measures: the command line, the chase cycle, the
// confirmation rule, the byte chains over a run-time buffer, and the writing of whole files.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <numeric>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "chase_chains.h"
#include "chase_cycle.h"
#include "command_line/map_shape.h"
#include "command_line/option_values.h"
#include "command_line/options.h"
#include "files/files.h"
#include "fill.h"
#include "reference_chains.h"
#include "reports/console_table.h"
#include "reports/csv_report.h"
#include "reports/json_report.h"
#include "run/buffers.h"
#include "run/kernel_table.h"
#include "run/schedule.h"
#include "samples/statistics.h"
#include "system/context.h"
#include "system/memory_levels.h"
#include "test_support.h"
#include "units.h"
#include "verdict/curves.h"
#include "verdict/history.h"

namespace {

// A machine of four CPUs, the run starting on the first, whose widest loads are AVX2's.
SystemFacts facts(std::uint64_t available_bytes, const std::string& large_page_reason = "")
{
    return {available_bytes,
            large_page_reason,
            4,
            0,
            {},
            {},
            {},
            {},
            {VectorForm::plain, VectorForm::sse2, VectorForm::avx2}};
}

TEST(MapOptions, ReadsSizesWithUnitsAndRanges)
{
    struct Case {
        const char* text;
        std::vector<std::uint64_t> sizes;
    };
    const Case cases[] = {
        {"4096", {4096}},
        {"48K", {48 * KIB}},
        {"8m,1GiB", {8 * MIB, GIB}},
        {"8M,32K,8M", {32 * KIB, 8 * MIB}},
        {"16K-64K", {16 * KIB, 24 * KIB, 32 * KIB, 48 * KIB, 64 * KIB}},
        {"20K-40K", {20 * KIB, 24 * KIB, 32 * KIB, 40 * KIB}},
        {"1M-1M", {MIB}},
    };
    for (const Case& c : cases) {
        std::vector<std::uint64_t> sizes;
        EXPECT_FALSE(is_refused(parse_sizes(c.text, sizes))) << c.text;
        EXPECT_EQ(sizes, c.sizes) << c.text;
    }
}

TEST(MapOptions, RefusesBadSizes)
{
    for (const char* text : {"", "0", "8Q", "M", "-8M", "8M-1M", "1,", "100",
                             "99999999999999999999G", "16K-", "1K-2K-4K", "8.5M"}) {
        std::vector<std::uint64_t> sizes;
        const Refusal refusal = parse_sizes(text, sizes);
        EXPECT_STREQ(refusal.option, "--size") << text;
        EXPECT_NE(refusal.why, "") << text;
    }
}

TEST(MapOptions, ReadsAndRefusesChainCounts)
{
    std::vector<std::uint32_t> chains;
    EXPECT_FALSE(is_refused(parse_chains("1-4,8,3,64", chains)));
    EXPECT_EQ(chains, (std::vector<std::uint32_t>{1, 2, 3, 4, 8, 64}));
    EXPECT_FALSE(is_refused(parse_chains("96,128", chains)));
    EXPECT_EQ(chains, (std::vector<std::uint32_t>{96, 128}));
    for (const char* text : {"0", "129", "1-129", "4-2", "x", "", "1,,2"}) {
        const Refusal refusal = parse_chains(text, chains);
        EXPECT_STREQ(refusal.option, "--chains") << text;
        EXPECT_NE(refusal.why, "") << text;
    }
}

// Each bad option is one line naming the option, with exit status 2, before anything runs.
TEST(MapOptions, BadOptionIsOneLineNamingIt)
{
    struct Case {
        std::vector<const char*> arguments;
        const char* option;
    };
    const Case cases[] = {
        {{"--size", "0"}, "--size"},
        {{"--size", "8X"}, "--size"},
        {{"--chains", "0-64"}, "--chains"},
        {{"--chains", "129"}, "--chains"},
        {{"--quick", "--size", "1M"}, "--size"},
        {{"--quick", "--tlb"}, "--tlb"},
        {{"--quick", "--load", "read"}, "--load"},
        {{"--quick", "--kernel", "bytes"}, "--kernel"},
        {{"--kernel", "bytes", "--size", "64K", "--chains", "1,65"}, "--chains"},
        {{"--kernel", "pointer"}, "--kernel"},
        {{"--pages", "1g"}, "--pages"},
        {{"--time-budget", "0"}, "--time-budget"},
        {{"--time-budget", "-3"}, "--time-budget"},
        {{"--steps", "0"}, "--steps"},
        {{"--steps", "many"}, "--steps"},
        {{"--kernel", "bytes", "--size", "24K"}, "--size"},
        {{"--frobnicate"}, "--frobnicate"},
        {{"--cpu", "-1"}, "--cpu"},
        {{"--cpu", "4"}, "--cpu"},
        {{"--cpus", "0,9"}, "--cpus"},
        {{"--cpus", "0,x"}, "--cpus"},
        {{"--cpus", "0,1", "--cpu", "1"}, "--cpus"},
        {{"--load", "fetch"}, "--load"},
        {{"--load", "read:-5"}, "--load"},
        {{"--load", "write:2000000"}, "--load"},
        {{"--load", "read", "--cpus", "0,1"}, "--load"},
        {{"--load", "read", "--load-cpus", "0"}, "--load-cpus"},
        {{"--load", "read", "--load-cpus", "4"}, "--load-cpus"},
        {{"--load-cpus", "1"}, "--load-cpus"},
        {{"--json", "map.json", "--csv", "map.json"}, "--csv"},
        {{"--history", "h.json", "--json", "./h.json"}, "--json"},
        {{"--node", "1"}, "--node"},
        {{"--node", "-1"}, "--node"},
        {{"--node", "x"}, "--node"},
        {{"--vector", "mmx"}, "--vector"},
        {{"--vector", "avx512"}, "--vector"},
        {{"--vector", "neon"}, "--vector"},
        {{"--writes", ""}, "--writes"},
        {{"--writes", "lines,reads"}, "--writes"},
        {{"--writes", "all,lines"}, "--writes"},
        {{"--vector", "plain", "--writes", "non-temporal"}, "--writes"},
    };
    for (const Case& c : cases) {
        std::vector<const char*> argv = {"mlp-map"};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        const CommandLine line =
            parse_command_line(static_cast<int>(argv.size()), argv.data(), facts(16 * GIB));
        EXPECT_EQ(line.exit_status, 2) << c.option;
        EXPECT_NE(line.message.find(c.option), std::string::npos) << line.message;
        EXPECT_EQ(line.message.find('\n'), std::string::npos) << line.message;
    }
}

TEST(MapOptions, DefaultsFollowTheSystem)
{
    const char* alone[] = {"mlp-map"};
    const CommandLine map = parse_command_line(1, alone, facts(16 * GIB));
    ASSERT_EQ(map.exit_status, 0);
    EXPECT_EQ(map.settings.sizes.front(), 16 * KIB);
    EXPECT_EQ(map.settings.sizes.back(), GIB);
    EXPECT_EQ(map.settings.pages.size(), 2u);
    EXPECT_LT(map.settings.chains.size(), 64u);

    // Little memory: the largest sizes are left out of the default series.
    const CommandLine small = parse_command_line(1, alone, facts(512 * MIB));
    EXPECT_LE(small.settings.sizes.back(), 128 * MIB);

    // No 2 MiB pages: the default measures 4 KiB pages; asking for them ends the run as a
    // size that cannot be had does, with status 1.
    const CommandLine no_large = parse_command_line(1, alone, facts(16 * GIB, "they are off"));
    EXPECT_EQ(no_large.settings.pages, std::vector<PageSize>{PageSize::small});
    const char* asked[] = {"mlp-map", "--pages", "2m"};
    const CommandLine refused = parse_command_line(3, asked, facts(16 * GIB, "they are off"));
    EXPECT_EQ(refused.exit_status, 1);
    EXPECT_NE(refused.message.find("they are off"), std::string::npos);

    // One size: every count to 64, then the counts past it to 128.
    const char* one_size[] = {"mlp-map", "--size", "8M"};
    const std::vector<std::uint32_t> curve =
        parse_command_line(3, one_size, facts(16 * GIB)).settings.chains;
    EXPECT_EQ(curve.size(), 70u);
    EXPECT_EQ(curve.back(), MOST_CHASE_CHAINS);
    EXPECT_EQ(map.settings.chains.back(), MOST_CHASE_CHAINS);

    // The default counts stop where the bytes kernel's instances or the smallest size's lines do.
    const char* bytes_kernel[] = {"mlp-map", "--kernel", "bytes", "--size", "64K,1M"};
    const CommandLine bytes_map = parse_command_line(5, bytes_kernel, facts(16 * GIB));
    ASSERT_EQ(bytes_map.exit_status, 0) << bytes_map.message;
    EXPECT_EQ(bytes_map.settings.chains.back(), MAX_CHAINS);
    const char* few_lines[] = {"mlp-map", "--size", "4K,8K"};
    EXPECT_EQ(parse_command_line(3, few_lines, facts(16 * GIB)).settings.chains.back(), 64u);
}

// The quick map: a size in each level and one in main memory, its chain counts to 128, a fixed
// number of samples and a budget of its own, unless given.
TEST(MapOptions, QuickMapTakesOneSizeALevelAndItsOwnSamples)
{
    const char* quick[] = {"mlp-map", "--quick"};
    const CommandLine map = parse_command_line(2, quick, facts(16 * GIB));
    ASSERT_EQ(map.exit_status, 0) << map.message;
    EXPECT_TRUE(map.settings.quick);
    // The last level a quarter in: 8 MiB of the assumed 32 MiB (facts() has no caches), not the
    // loaded map's 16.
    EXPECT_EQ(map.settings.sizes, sizes_in_each_level(caches_of(facts(16 * GIB), 0), 0.25));
    EXPECT_NE(map.settings.sizes, sizes_in_each_level(caches_of(facts(16 * GIB), 0)));
    EXPECT_EQ(map.settings.chains.back(), MOST_CHASE_CHAINS);
    EXPECT_GT(map.settings.samples, 0u);
    EXPECT_GT(map.settings.time_budget_s, 0);
    EXPECT_LT(map.settings.time_budget_s, 30);

    const char* given[] = {"mlp-map",       "--quick", "--samples", "5",
                           "--time-budget", "40",      "--chains",  "1,8"};
    const CommandLine asked = parse_command_line(8, given, facts(16 * GIB));
    ASSERT_EQ(asked.exit_status, 0) << asked.message;
    EXPECT_EQ(asked.settings.samples, 5u);
    EXPECT_EQ(asked.settings.time_budget_s, 40);
    EXPECT_EQ(asked.settings.chains, (std::vector<std::uint32_t>{1, 8}));
}

// The streaming ceilings take the widest form the machine runs, or a narrower one asked for;
// the writes are all three unless a list says which, in the reports' order whatever its own.
TEST(MapOptions, ChooseTheCeilingsFormAndWrites)
{
    const std::vector<Walk> all = {Walk::writes, Walk::nontemporal_writes, Walk::line_writes};
    struct Case {
        std::vector<const char*> arguments;
        VectorForm form;
        std::vector<Walk> writes;
    };
    const Case cases[] = {
        {{}, VectorForm::avx2, all},
        {{"--vector", "SSE2"}, VectorForm::sse2, all},
        {{"--writes", "lines,streaming"}, VectorForm::avx2, {Walk::writes, Walk::line_writes}},
        {{"--writes", "none"}, VectorForm::avx2, {}},
        {{"--writes", "ALL"}, VectorForm::avx2, all},
        // C++ has no non-temporal store: the plain form leaves those writes out.
        {{"--vector", "plain"}, VectorForm::plain, {Walk::writes, Walk::line_writes}},
    };
    for (const Case& c : cases) {
        std::vector<const char*> argv = {"mlp-map"};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        const CommandLine line =
            parse_command_line(static_cast<int>(argv.size()), argv.data(), facts(16 * GIB));
        ASSERT_EQ(line.exit_status, 0) << line.message;
        EXPECT_EQ(line.settings.vector_form, c.form) << vector_form_name(c.form);
        EXPECT_EQ(line.settings.widest_vector_form, VectorForm::avx2);
        EXPECT_EQ(line.settings.write_walks, c.writes) << vector_form_name(c.form);
    }
}

// A load runs on every CPU but the measuring one, at no load and each default level, and its
// buffers come out of the memory the run's own may take.
TEST(MapOptions, LoadTakesTheOtherCpusAndTheirMemory)
{
    const char* loaded[] = {"mlp-map", "--size", "8M", "--cpu", "2", "--load", "Write"};
    const CommandLine line = parse_command_line(7, loaded, facts(16 * GIB));
    ASSERT_EQ(line.exit_status, 0) << line.message;
    const Settings& settings = line.settings;
    EXPECT_EQ(settings.cpus, std::vector<int>{2});
    EXPECT_EQ(settings.load_cpus, (std::vector<int>{0, 1, 3}));
    EXPECT_EQ(settings.load_kind, LoadKind::write);
    EXPECT_EQ(settings.load_delays.front(), NO_LOAD);
    EXPECT_EQ(settings.load_delays.size(), std::size(DEFAULT_LOAD_DELAYS) + 1);
    EXPECT_EQ(settings.available_bytes, 16 * GIB - 3 * settings.load_buffer_bytes);

    // Nothing left to load on one CPU; not memory enough for the load's buffers.
    SystemFacts one_cpu = facts(16 * GIB);
    one_cpu.logical_cpus = 1;
    one_cpu.current_cpu = 0;
    EXPECT_EQ(parse_command_line(7, loaded, one_cpu).exit_status, 2);
    const CommandLine short_of_memory = parse_command_line(7, loaded, facts(512 * MIB));
    EXPECT_EQ(short_of_memory.exit_status, 1);
    EXPECT_NE(short_of_memory.message.find("--load"), std::string::npos);

    const char* together[] = {"mlp-map", "--size", "8M", "--cpus", "1-3"};
    EXPECT_EQ(parse_command_line(5, together, facts(16 * GIB)).settings.cpus,
              (std::vector<int>{1, 2, 3}));
}

// The load's default CPUs are those the process may run on, without the measuring CPU and its
// SMT siblings; a CPU the process may not run on is refused before anything runs.
TEST(MapOptions, LoadCpusComeFromTheAffinityWithoutTheMeasuringCore)
{
    struct Case {
        const char* what;
        std::vector<const char*> arguments;
        std::vector<int> usable;                 // empty: not known
        std::vector<std::vector<int>> siblings;  // per CPU; empty: not known
        std::vector<int> load_cpus;              // when accepted
        std::vector<int> left_out;
        const char* refused;  // the option named, when refused
    };
    const std::vector<std::vector<int>> pairs = {{0, 2}, {1, 3}, {0, 2}, {1, 3}};
    const Case cases[] = {
        {"affinity not known", {"--load", "read"}, {}, {}, {1, 2, 3}, {}, nullptr},
        {"a taskset of three", {"--load", "read"}, {0, 1, 3}, {}, {1, 3}, {}, nullptr},
        {"without the sibling", {"--load", "read"}, {}, pairs, {1, 3}, {2}, nullptr},
        {"both", {"--load", "read"}, {0, 2, 3}, pairs, {3}, {2}, nullptr},
        {"the sibling named", {"--load", "read", "--load-cpus", "2"}, {}, pairs, {2}, {}, nullptr},
        {"only the sibling left", {"--load", "read"}, {0, 2}, pairs, {}, {}, "--load"},
        {"a load CPU outside the affinity",
         {"--load", "read", "--load-cpus", "3"},
         {0, 1},
         {},
         {},
         {},
         "--load-cpus"},
        {"a measuring CPU outside it", {"--cpu", "3"}, {0, 1}, {}, {}, {}, "--cpu"},
        {"CPUs together outside it", {"--cpus", "0-2"}, {0, 1}, {}, {}, {}, "--cpus"},
    };
    for (const Case& c : cases) {
        std::vector<const char*> argv = {"mlp-map", "--size", "8M"};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        SystemFacts system = facts(16 * GIB);
        system.usable_cpus = c.usable;
        system.core_siblings = c.siblings;
        const CommandLine line =
            parse_command_line(static_cast<int>(argv.size()), argv.data(), system);
        if (c.refused != nullptr) {
            EXPECT_EQ(line.exit_status, 2) << c.what;
            EXPECT_EQ(line.message.find(c.refused), 9u) << c.what << ": " << line.message;
            continue;
        }
        ASSERT_EQ(line.exit_status, 0) << c.what << ": " << line.message;
        EXPECT_EQ(line.settings.load_cpus, c.load_cpus) << c.what;
        EXPECT_EQ(line.settings.load_siblings_left_out, c.left_out) << c.what;
    }
}

// A reported cache is believed by its share of each CPU that shares it, where the system
// says how many do; else by its size alone.
TEST(ReportedCaches, AreBelievedByTheShareOfEachCpu)
{
    struct Case {
        std::uint64_t size_bytes;
        std::uint32_t shared_by_cpus;  // 0: not reported
        bool plausible;
    };
    const Case cases[] = {
        {48 * KIB, 1, true},      {32 * MIB, 16, true},
        {504'000'000, 256, true},  // a server's last level
        {480 * MIB, 2, false},     // a guest's make-believe
        {64 * MIB, 1, false},     {200 * MIB, 0, true},
        {480 * MIB, 0, false},
    };
    for (const Case& c : cases) {
        CacheLevel cache;
        cache.level = 3;
        cache.size_bytes = c.size_bytes;
        cache.shared_by_cpus = c.shared_by_cpus;
        EXPECT_EQ(implausible_cache(cache).empty(), c.plausible)
            << c.size_bytes << " bytes over " << c.shared_by_cpus << " CPUs";
    }
}

// The replay reaches as deep as the largest cache believed, 32 MiB at the least; a loaded
// map's default sizes lie halfway into each level believed and in main memory beyond.
TEST(ReportedCaches, SetTheReplaysDepthAndALoadedMapsSizes)
{
    const auto cache = [](int level, std::uint64_t size_bytes, std::uint32_t shared_by_cpus) {
        CacheLevel cache;
        cache.level = level;
        cache.type = level == 1 ? "data" : "unified";
        cache.size_bytes = size_bytes;
        cache.shared_by_cpus = shared_by_cpus;
        return cache;
    };
    struct Case {
        const char* what;
        std::vector<CacheLevel> caches;
        std::uint64_t replay_bytes;
        std::vector<std::uint64_t> loaded_sizes;
        std::vector<std::uint64_t> quick_sizes;  // the last cache level a quarter in
    };
    const Case cases[] = {
        {"nothing reported", {}, 32 * MIB, {16 * MIB, 256 * MIB}, {8 * MIB, 256 * MIB}},
        {"a guest's make-believe last level",
         {cache(1, 48 * KIB, 2), cache(2, MIB, 2), cache(3, 508 * MIB, 2)},
         32 * MIB,
         {24 * KIB, 512 * KIB, 16 * MIB, 256 * MIB},
         {24 * KIB, 512 * KIB, 8 * MIB, 256 * MIB}},
        {"a last level beyond 64 MiB",
         {cache(1, 32 * KIB, 2), cache(2, 2 * MIB, 2), cache(3, 96 * MIB, 16)},
         96 * MIB,
         {16 * KIB, MIB, 48 * MIB, 768 * MIB},
         {16 * KIB, MIB, 24 * MIB, 768 * MIB}},
        // A small last level: a quarter of it lies in the L2's step, so as far in as it goes.
        {"a last level of 4 MiB behind an L2 of 1 MiB",
         {cache(1, 32 * KIB, 1), cache(2, MIB, 1), cache(3, 4 * MIB, 4)},
         4 * MIB,
         {16 * KIB, 512 * KIB, 2 * MIB, 256 * MIB},
         {16 * KIB, 512 * KIB, 3 * MIB, 256 * MIB}},
        // 64-bit ARM whose system describes no level past L2: the assumed last level.
        {"ARM without a last level, L2 of 4 MiB",
         {cache(1, 64 * KIB, 1), cache(2, 4 * MIB, 4)},
         32 * MIB,
         {32 * KIB, 2 * MIB, 16 * MIB, 256 * MIB},
         {32 * KIB, 2 * MIB, 8 * MIB, 256 * MIB}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(deepest_replay_bytes(c.caches), c.replay_bytes) << c.what;
        EXPECT_EQ(sizes_in_each_level(c.caches), c.loaded_sizes) << c.what;
        EXPECT_EQ(sizes_in_each_level(c.caches, 0.25), c.quick_sizes) << c.what;
    }

    // Under a load without --size, those sizes, at every level within the loaded budget.
    SystemFacts system = facts(16 * GIB);
    system.caches = {cases[1].caches};
    const char* loaded[] = {"mlp-map", "--load", "read"};
    const CommandLine line = parse_command_line(3, loaded, system);
    ASSERT_EQ(line.exit_status, 0) << line.message;
    EXPECT_EQ(line.settings.sizes, cases[1].loaded_sizes);
    EXPECT_GT(line.settings.time_budget_s, MIN_SCHEDULE_S);
    EXPECT_LE(line.settings.time_budget_s, LOADED_MAX_BUDGET_S);
    const char* sized[] = {"mlp-map", "--load", "read", "--size", "1M"};
    EXPECT_EQ(parse_command_line(5, sized, system).settings.sizes, std::vector<std::uint64_t>{MIB});
}

TEST(ChaseCycle, VisitsEveryLineOnceAndStartsChainsEvenlyApart)
{
    constexpr std::size_t lines = 1000;
    std::vector<unsigned char> buffer(lines * LINE_BYTES + LINE_BYTES);
    // Lines must start on a 64-byte boundary of the buffer, as an allocation's do.
    unsigned char* bytes =
        buffer.data() + (LINE_BYTES - reinterpret_cast<std::uintptr_t>(buffer.data()) % LINE_BYTES);
    const std::vector<std::uint32_t> cycle = lay_chase_cycle(bytes, lines * LINE_BYTES, 7);
    std::set<const unsigned char*> seen;
    const unsigned char* line = bytes;
    for (std::size_t step = 0; step < lines; ++step) {
        EXPECT_TRUE(seen.insert(line).second) << "line visited twice at step " << step;
        line = *reinterpret_cast<const unsigned char* const*>(line);
    }
    EXPECT_EQ(line, bytes) << "the walk does not close after every line";
    EXPECT_EQ(seen.size(), lines);

    for (std::uint32_t j = 0; j < 4; ++j) {
        EXPECT_EQ(chain_start(lines, 4, j), j * 250u);
    }
    // The same seed lays the same cycle; another seed another.
    EXPECT_EQ(lay_chase_cycle(bytes, lines * LINE_BYTES, 7), cycle);
    EXPECT_NE(lay_chase_cycle(bytes, lines * LINE_BYTES, 8), cycle);
}

// A layout asked to stop returns nothing at the next piece; one never asked to stop lays the
// cycle it lays without a question, over more than one piece.
TEST(ChaseCycle, StopsBetweenPiecesWhenAsked)
{
    constexpr std::size_t lines = 2 * LAYOUT_PIECE_LINES + 3;
    std::vector<unsigned char> buffer(lines * LINE_BYTES);
    static int questions = 0;
    const auto stop_at_second = [] { return ++questions == 2; };
    EXPECT_TRUE(lay_chase_cycle(buffer.data(), buffer.size(), 5, stop_at_second).empty());
    EXPECT_EQ(questions, 2);
    const std::vector<std::uint32_t> cycle = lay_chase_cycle(buffer.data(), buffer.size(), 5);
    EXPECT_EQ(lay_chase_cycle(buffer.data(), buffer.size(), 5, [] { return false; }), cycle);
}

// A buffer filled in pieces of any length, each from where the last ended, holds the bytes
// of one fill.
TEST(Fill, InPiecesWritesWhatOneFillWrites)
{
    constexpr std::size_t size = 10000;
    std::vector<unsigned char> whole(size);
    fill_with_generator(whole.data(), size);
    std::vector<unsigned char> pieces(size);
    std::uint32_t x = 0;
    std::size_t done = 0;
    for (std::size_t piece : {1, 7, 4096, 0, 5896}) {
        x = fill_with_generator_from(pieces.data() + done, piece, x);
        done += piece;
    }
    ASSERT_EQ(done, size);
    EXPECT_EQ(pieces, whole);
}

TEST(ChaseChains, EndWhereTheCycleSays)
{
    constexpr std::size_t lines = 512;
    std::vector<unsigned char> buffer(lines * LINE_BYTES);
    const std::vector<std::uint32_t> cycle = lay_chase_cycle(buffer.data(), buffer.size(), 3);
    constexpr std::uint32_t steps = 1000;
    for (std::uint32_t k : {1u, 3u, 64u, 65u, 97u, MOST_CHASE_CHAINS}) {
        std::vector<std::uint64_t> starts;
        std::uint64_t expected = 0;
        for (std::uint32_t j = 0; j < k; ++j) {
            starts.push_back(std::uint64_t{cycle[chain_start(lines, k, j)]} * LINE_BYTES);
            expected += cycle[(chain_start(lines, k, j) + steps) % lines];
        }
        EXPECT_EQ(chase_chains(k)(buffer.data(), starts.data(), steps), expected) << "K=" << k;
    }
}

// The bytes kernel's buffers take the chain counts of its instances alone, the chase kernel's
// them all.
TEST(ChainCounts, OfTheBytesKernelStopAtItsInstances)
{
    Settings settings;
    settings.chains = {1, 64, 96, MOST_CHASE_CHAINS};
    EXPECT_EQ(chain_counts(Kernel::bytes, settings), (std::vector<std::uint32_t>{1, 64}));
    EXPECT_EQ(chain_counts(Kernel::chase, settings), settings.chains);
}

TEST(ByteChains, OverARunTimeBufferGiveTheReferenceChecksums)
{
    constexpr std::size_t size = 64 * KIB;
    constexpr std::uint32_t steps = 1000;
    std::vector<unsigned char> bytes(size);
    fill_with_generator(bytes.data(), size);
    const auto expected = reference_checksums(steps);
    for (std::uint32_t k = 1; k <= 64; ++k) {
        EXPECT_EQ(byte_chains(k)({bytes.data(), size - 1, steps}), expected[k - 1]) << "K=" << k;
    }
}

// The setup stops at the first size that cannot be had, keeping the sizes before it on every
// CPU, and says what stopped it: memory, or a CPU of --cpus that it cannot run on, which the
// run reports as "allocation failure" and "CPUs unavailable".
TEST(SetUpBuffers, SayWhetherMemoryOrACpuStoppedThem)
{
    const int own = current_cpu();
    if (own < 0)
        GTEST_SKIP() << "the system does not say which CPU runs the test";
    struct Case {
        const char* what;
        std::vector<int> cpus;
        std::uint64_t available_bytes;  // 0: unknown
        SetUpEnd end;
        std::string failure_starts_with;
        std::size_t buffers_kept;
    };
    const Case cases[] = {
        {"enough of everything", {own}, 0, SetUpEnd::all, "", 2},
        {"memory for the first size only",
         {own},
         2 * MIB,
         SetUpEnd::memory_unavailable,
         "cannot allocate 8 MiB with 4 KiB pages: only ",
         1},
        {"a CPU that does not exist",
         {own, 1023},
         0,
         SetUpEnd::cpu_unavailable,
         "cannot run on CPU 1023: ",
         0},
    };
    for (const Case& c : cases) {
        MapRun run;
        run.settings.sizes = {64 * KIB, 8 * MIB};
        run.settings.pages = {PageSize::small};
        run.settings.kernels = {Kernel::chase};
        run.settings.chains = {1};
        run.settings.steps = 100;
        run.settings.cpus = c.cpus;
        run.settings.available_bytes = c.available_bytes;
        std::string failure;
        EXPECT_EQ(set_up_buffers(run, failure), c.end) << c.what;
        EXPECT_EQ(failure.rfind(c.failure_starts_with, 0), 0u) << c.what << ": " << failure;
        EXPECT_EQ(failure.empty(), c.failure_starts_with.empty()) << c.what << ": " << failure;
        EXPECT_EQ(run.buffers.size(), c.buffers_kept) << c.what;
        release_buffers(run);
    }
}

// Cells added after the set-up, a later buffer's before an earlier one's (as the TLB map adds
// its chain counts), are each visited on their own and measured.
TEST(Rounds, MeasureCellsAddedInAnyOrderOfTheirBuffers)
{
    MapRun run;
    run.settings.sizes = {64 * KIB, 128 * KIB};
    run.settings.pages = {PageSize::small};
    run.settings.kernels = {Kernel::chase};
    run.settings.chains = {1};
    run.settings.steps = 100;
    run.settings.samples = CONFIRM_SAMPLES;
    run.settings.time_budget_s = 2;
    run.settings.cpus = {0};
    std::string failure;
    ASSERT_EQ(set_up_buffers(run, failure), SetUpEnd::all) << failure;
    for (std::size_t buffer : {std::size_t{1}, std::size_t{0}}) {
        Cell cell;
        cell.buffer_index = buffer;
        cell.k = 2;
        cell.steps = 100;
        run.cells.push_back(cell);
    }
    run_rounds(run, [](const MapRun&, double, bool) {});
    for (const Cell& cell : run.cells)
        EXPECT_FALSE(cell.samples_s.empty()) << "buffer " << cell.buffer_index << ", K " << cell.k;
    release_buffers(run);
}

TEST(Figure, IsTheMedianThatThreeRoundsRepeat)
{
    struct Case {
        std::vector<double> samples;
        std::vector<int> rounds;
        double figure;
        bool confirmed;
    };
    const Case cases[] = {
        {{1.0, 1.01, 1.029}, {0, 1, 2}, 1.01, true},
        // A lone fast or slow sample moves the median little, never to itself.
        {{0.5, 1.0, 1.02, 1.01, 3.0}, {0, 1, 2, 3, 4}, 1.01, true},
        {{1.0, 1.02, 1.04, 1.06}, {0, 1, 2, 3}, 1.03, true},
        // The runs of one visit share one moment: they repeat nothing.
        {{1.0, 1.01, 1.02}, {0, 0, 0}, 1.01, false},
        {{1.0, 1.01}, {0, 1}, 1.005, false},
        // Samples spread wide: no three rounds within 3 % of the median.
        {{1.0, 1.1, 1.2, 1.3, 1.4}, {0, 1, 2, 3, 4}, 1.2, false},
        {{}, {}, 0.0, false},
    };
    for (const Case& c : cases) {
        Cell cell;
        cell.samples_s = c.samples;
        cell.sample_rounds = c.rounds;
        settle_figure(cell);
        EXPECT_DOUBLE_EQ(cell.time_s, c.figure) << testing::PrintToString(c.samples);
        EXPECT_EQ(cell.confirmed, c.confirmed) << testing::PrintToString(c.samples);
        EXPECT_EQ(cell.fastest_s,
                  c.samples.empty() ? 0.0 : *std::min_element(c.samples.begin(), c.samples.end()));
    }
}

// The figure of many samples is the figure of few: the lowest of n samples falls as n grows,
// the median does not.
TEST(Figure, DoesNotFallWithTheNumberOfSamples)
{
    std::mt19937_64 random(7);
    std::lognormal_distribution<double> machine(0.0, 0.08);
    const auto settled = [&](std::size_t count) {
        Cell cell;
        for (std::size_t i = 0; i < count; ++i) {
            cell.samples_s.push_back(machine(random));
            cell.sample_rounds.push_back(static_cast<int>(i / SAMPLES_PER_VISIT));
        }
        settle_figure(cell);
        return cell;
    };
    double few = 0;
    double many = 0;
    double fewest = 0;
    double most = 0;
    for (int run = 0; run < 50; ++run) {
        const Cell twenty = settled(20);
        const Cell hundred_and_twenty = settled(120);
        few += twenty.time_s;
        many += hundred_and_twenty.time_s;
        fewest += twenty.fastest_s;
        most += hundred_and_twenty.fastest_s;
    }
    EXPECT_NEAR(many / few, 1, 0.01);
    EXPECT_LT(most / fewest, 0.97);  // what the lowest sample would have done
}

// Samples of a cell that the machine held at two levels: 17 ns where the shared cache kept the
// buffer, 111 ns where its other tenants had taken it.
TEST(Figure, TwoStatesAreFoundAndTheFasterIsTheFigure)
{
    struct Case {
        const char* what;
        std::vector<double> samples;
        std::optional<TwoStates> states;  // none: one state
    };
    const std::vector<double> fast = {17, 17.5, 16.8, 17.2, 18, 17.1, 16.9, 17.4, 17.3, 17};
    const std::vector<double> slow = {111, 115, 108, 120, 112, 109, 114, 113, 150, 111};
    const auto joined = [](std::vector<double> a, const std::vector<double>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const Case cases[] = {
        {"half and half", joined(fast, slow), TwoStates{17.15, 112.5, 0.5}},
        {"a quarter slow", joined(joined(fast, fast), {111, 112, 113, 114, 115, 116, 117}),
         TwoStates{17.15, 114, 7.0 / 27}},
        {"one state", fast, std::nullopt},
        // A slow spell of a disturbed machine: the median stands above it.
        {"too few slow to be a state", joined(joined(fast, fast), {111, 112, 113, 114}),
         std::nullopt},
        // A level that drifts smoothly is one state, however far it goes.
        {"a smooth drift", {10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21}, std::nullopt},
        {"close levels", joined(fast, {23, 23.5, 24, 24.2, 23.8}), std::nullopt},
    };
    for (const Case& c : cases) {
        std::vector<int> rounds(c.samples.size());
        std::iota(rounds.begin(), rounds.end(), 0);
        const std::optional<TwoStates> states = two_states(c.samples, rounds);
        ASSERT_EQ(states.has_value(), c.states.has_value()) << c.what;
        Cell cell;
        cell.samples_s = c.samples;
        cell.sample_rounds = rounds;
        settle_figure(cell);
        if (c.states) {
            EXPECT_DOUBLE_EQ(states->fast_s, c.states->fast_s) << c.what;
            EXPECT_DOUBLE_EQ(states->slow_s, c.states->slow_s) << c.what;
            EXPECT_DOUBLE_EQ(states->slow_share, c.states->slow_share) << c.what;
            EXPECT_DOUBLE_EQ(cell.time_s, c.states->fast_s) << c.what;
        } else {
            EXPECT_DOUBLE_EQ(cell.time_s, median_of(c.samples).value()) << c.what;
        }
    }
    // Both groups must come from three rounds: one slow visit is a moment, not a state.
    std::vector<double> samples = joined(fast, {111, 112, 113});
    std::vector<int> rounds(fast.size());
    std::iota(rounds.begin(), rounds.end(), 0);
    rounds.insert(rounds.end(), {20, 20, 20});
    EXPECT_FALSE(two_states(samples, rounds).has_value());
}

TEST(Figure, UnsteadyWhereTheMiddleHalfSpansHalfAgainItsLow)
{
    struct Case {
        std::vector<double> samples;
        bool unsteady;
    };
    for (const Case& c : {Case{{20, 22, 25, 30, 40, 60, 80, 100, 120}, true},
                          Case{{20, 20.5, 21, 21.5, 22, 23, 24, 25, 60}, false}, Case{{}, false}}) {
        Cell cell;
        cell.samples_s = c.samples;
        EXPECT_EQ(is_unsteady(cell), c.unsteady) << testing::PrintToString(c.samples);
    }
    // A cell in two states is said as such, not as unsteady too.
    Cell two;
    two.samples_s = {17, 17, 17, 17, 17, 111, 111, 111, 111, 111};
    two.sample_rounds = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    settle_figure(two);
    ASSERT_TRUE(two.states.has_value());
    EXPECT_FALSE(is_unsteady(two));
    EXPECT_DOUBLE_EQ(quantile_of({4, 1, 3, 2}, 0.25).value(), 1.75);
    EXPECT_DOUBLE_EQ(quantile_of({4, 1, 3, 2}, 1).value(), 4);
}

// A history document of the given version around the entries in `cells`.
std::string history_document(const std::string& cells, int version = 4)
{
    return R"({"schema": "mlp-map-history", "schema_version": )" + std::to_string(version) +
           R"(, "cells": [)" + cells + "]}";
}

TEST(History, ReadsItsOwnDocumentsAndRefusesOthers)
{
    const std::string entry = R"({"host_name": "h", "cpu_model": "c", "kernel": "bytes",
        "pages": "4k", "walk": "warm", "size_bytes": 8388608, "k": 3,
        "recent": [{"date": "2026-12-14T01:00:00Z", "ns_per_read": 6.5},
                   {"date": "2026-12-14T02:00:00Z", "ns_per_read": 7.5}]})";
    const auto with = [&entry](const char* from, const char* to) {
        return std::string(entry).replace(entry.find(from), std::strlen(from), to);
    };
    const std::string with_steps = with("\"k\"", "\"steps\": 4096, \"k\"");
    struct Case {
        std::string text;
        std::size_t cells;  // when read
        const char* error;  // the start of the reason, when refused
    };
    const Case cases[] = {
        {"", 0, ""},
        {history_document(""), 0, ""},
        {history_document(entry), 1, ""},
        {history_document(with_steps, 3), 1, ""},
        // Its runs kept the lowest time repeated, no reference for today's medians: not refused.
        {history_document(with_steps, 1), 0, ""},
        {history_document(with_steps, 2), 0, ""},
        {"{\"schema\": \"mlp-map\", \"schema_version\": 4}", 0, "not a history"},
        {"results, not JSON", 0, "not a history"},
        {history_document(entry, 5), 0, "a history of another version"},
        {history_document(R"({"host_name": "h"})"), 0, "a malformed entry"},
        {history_document(R"({"host_name": "h"})", 3), 0, "a malformed entry"},
        {history_document(with("6.5", "0")), 0, "a figure of"},
        {history_document(with("8388608", "null")), 0, "a malformed entry"},
        {history_document(R"({"host_name": "h", "cpu_model": "c", "kernel": "bytes", "pages": "4k",
            "walk": "warm", "size_bytes": 1, "k": 1, "recent": []})"),
         0, "a cell with 0 recent runs"},
    };
    for (const Case& c : cases) {
        std::vector<CellHistory> cells{CellHistory{}};
        std::string error;
        EXPECT_EQ(parse_history(c.text, cells, error), c.error[0] == '\0') << c.text;
        EXPECT_EQ(error.substr(0, std::strlen(c.error)), c.error) << c.text;
        EXPECT_EQ(cells.size(), c.cells) << c.text;
    }
    std::vector<CellHistory> cells;
    std::string error;
    ASSERT_TRUE(parse_history(history_document(entry), cells, error));
    EXPECT_EQ(cells[0].walk, "warm");
    ASSERT_EQ(cells[0].recent.size(), 2u);
    EXPECT_EQ(cells[0].recent[1].ns_per_read, 7.5);
    // Written as version 4, steps or none in what was read.
    for (const std::string& read : {history_document(entry), history_document(with_steps, 3)}) {
        ASSERT_TRUE(parse_history(read, cells, error)) << error;
        const std::string written = history_json(cells);
        EXPECT_EQ(nlohmann::json::parse(written), nlohmann::json::parse(history_document(entry)));
        std::vector<CellHistory> again;
        ASSERT_TRUE(parse_history(written, again, error)) << error;
        EXPECT_EQ(history_json(again), written);
    }
}

// A version 3 history kept a cell once for each steps that runs calibrated; read, the entries of
// one cell become one, the newest HISTORY_RUNS figures by date kept, oldest first.
TEST(History, ReadsTheEntriesOfOneCellWithOtherStepsAsOne)
{
    struct Case {
        std::vector<std::string> dates_4096;  // the entry of 4096 steps
        std::vector<std::string> dates_2048;  // the entry of 2048 steps
        std::uint32_t k_2048;
        std::vector<std::vector<std::string>> read;  // each cell's dates
    };
    const Case cases[] = {
        {{"01", "03"}, {"02"}, 3, {{"01", "02", "03"}}},
        {{"02", "04", "06", "08"}, {"01", "03", "05", "07"}, 3, {{"04", "05", "06", "07", "08"}}},
        {{"06", "07", "08", "09", "10"}, {"01", "02"}, 3, {{"06", "07", "08", "09", "10"}}},
        {{"01", "03"}, {"02"}, 4, {{"01", "03"}, {"02"}}},
    };
    const auto entry = [](std::uint32_t steps, std::uint32_t k,
                          const std::vector<std::string>& dates) {
        nlohmann::json recent = nlohmann::json::array();
        for (const std::string& date : dates)  // the figure tells its date
            recent.push_back({{"date", "2026-12-" + date}, {"ns_per_read", std::stod(date)}});
        return nlohmann::json{{"host_name", "h"}, {"cpu_model", "c"}, {"kernel", "bytes"},
                              {"pages", "4k"},    {"walk", "warm"},   {"size_bytes", 8 * MIB},
                              {"steps", steps},   {"k", k},           {"recent", recent}}
            .dump();
    };
    for (const Case& c : cases) {
        const std::string text = history_document(
            entry(4096, 3, c.dates_4096) + "," + entry(2048, c.k_2048, c.dates_2048), 3);
        std::vector<CellHistory> cells;
        std::string error;
        ASSERT_TRUE(parse_history(text, cells, error)) << error;
        ASSERT_EQ(cells.size(), c.read.size()) << text;
        for (std::size_t i = 0; i < cells.size(); ++i) {
            ASSERT_EQ(cells[i].recent.size(), c.read[i].size()) << text;
            for (std::size_t j = 0; j < c.read[i].size(); ++j) {
                EXPECT_EQ(cells[i].recent[j].date, "2026-12-" + c.read[i][j]) << text;
                EXPECT_EQ(cells[i].recent[j].ns_per_read, std::stod(c.read[i][j])) << text;
            }
        }
    }
}

Cell measured_cell(std::uint32_t k, std::uint32_t steps, double time_s, bool confirmed)
{
    Cell cell;
    cell.k = k;
    cell.steps = steps;
    cell.samples_s = {time_s};
    cell.sample_rounds = {0};
    cell.time_s = cell.fastest_s = time_s;
    cell.confirmed = confirmed;
    return cell;
}

// A run of one 64 KiB buffer, 1000 steps a chain, on host "h": K = 1 confirmed at 10 ns a
// read, K = 2 at 5 ns but not confirmed.
MapRun small_run()
{
    MapRun run;
    run.context.system.host = "h";
    run.context.processor.model = "c";
    run.context.date = "today";
    Buffer buffer;
    buffer.size_bytes = 64 * KIB;
    run.buffers.push_back(std::move(buffer));
    run.cells = {measured_cell(1, 1000, 1e-5, true), measured_cell(2, 1000, 1e-5, false)};
    return run;
}

CellHistory history_of(const char* host, std::uint32_t k, std::vector<double> recent_ns)
{
    CellHistory cell{host, "c", "chase", "4k", "warm", "", 64 * KIB, k, {}};
    for (std::size_t i = 0; i < recent_ns.size(); ++i)
        cell.recent.push_back({"run " + std::to_string(i), recent_ns[i]});
    return cell;
}

TEST(History, FlagsCellsMoreThanFivePerCentSlowerThanTheRecentMedianAndKeepsThem)
{
    struct Case {
        std::vector<double> recent_ns;  // the history's K = 1 on this machine
        double reference;
        bool slower;
    };
    const Case cases[] = {
        {{9.6}, 9.6, false},
        {{9.5}, 9.5, true},
        // One fast run among the recent ones does not set the reference, as a lowest would.
        {{5, 10, 10.2}, 10, false},
        {{9, 9.4, 9.5, 20, 30}, 9.5, true},
    };
    for (const Case& c : cases) {
        MapRun run = small_run();
        run.settings.chains = {1, 2};
        look_up_references(run, {history_of("h", 1, c.recent_ns), history_of("other", 2, {1})});
        EXPECT_DOUBLE_EQ(run.cells[0].reference_ns_per_read.value(), c.reference);
        EXPECT_EQ(run.cells[0].reference_runs, static_cast<int>(c.recent_ns.size()));
        EXPECT_EQ(slower_than_history(run.cells[0]), c.slower) << c.reference;
        // Flagged, and still the figure: the latency stands.
        EXPECT_TRUE(judge_cell(run, run.cells[0]).counts);
        EXPECT_DOUBLE_EQ(summarise_curve(run, 0, 0).latency_ns.value(), 10);
        EXPECT_NEAR(history_ratio(run).value(), 10 / c.reference, 1e-12);
        // Another machine's figures are no reference here.
        EXPECT_FALSE(run.cells[1].reference_ns_per_read.has_value());
        EXPECT_EQ(run.cells[1].reference_runs, 0);
        EXPECT_FALSE(slower_than_history(run.cells[1]));
    }
    // A running walk is no reference for a warm one.
    MapRun run = small_run();
    CellHistory running = history_of("h", 1, {1});
    running.walk = "running";
    look_up_references(run, {running});
    EXPECT_FALSE(run.cells[0].reference_ns_per_read.has_value());
    EXPECT_FALSE(history_ratio(run).has_value());
    // A run calibrated to other steps is: the time per read does not depend on them.
    run.cells[0].steps /= 2;
    look_up_references(run, {running, history_of("h", 1, {9.6})});
    EXPECT_DOUBLE_EQ(run.cells[0].reference_ns_per_read.value(), 9.6);
    std::vector<CellHistory> cells = {history_of("h", 1, {9.6})};
    record_figures(cells, run);
    ASSERT_EQ(cells.size(), 1u);
    EXPECT_EQ(cells[0].recent.size(), 2u);
}

TEST(History, KeepsTheLastFiveConfirmedFiguresOfEachMachine)
{
    const MapRun run = small_run();
    std::vector<CellHistory> cells = {history_of("h", 1, {9}), history_of("other", 1, {20})};
    record_figures(cells, run);
    ASSERT_EQ(cells.size(), 2u);  // K = 2 is unconfirmed: left out
    ASSERT_EQ(cells[0].recent.size(), 2u);
    EXPECT_EQ(cells[0].recent[0].ns_per_read, 9);
    EXPECT_DOUBLE_EQ(cells[0].recent[1].ns_per_read, 10);
    EXPECT_EQ(cells[0].recent[1].date, "today");
    EXPECT_EQ(cells[1].recent.size(), 1u);

    cells = {history_of("h", 1, {1, 2, 3, 4, 5})};
    record_figures(cells, run);
    ASSERT_EQ(cells[0].recent.size(), HISTORY_RUNS);
    EXPECT_EQ(cells[0].recent.front().ns_per_read, 2);  // the oldest went
    EXPECT_DOUBLE_EQ(cells[0].recent.back().ns_per_read, 10);

    cells.clear();
    record_figures(cells, run);
    ASSERT_EQ(cells.size(), 1u);
    EXPECT_EQ(cells[0].host_name, "h");
    EXPECT_EQ(cells[0].k, 1u);
}

// Cells measured beside a load, beside other CPUs measuring or on another node's memory are no
// reference for cells measured alone on their own node's, nor these for them.
TEST(History, LeavesOutCellsMeasuredUnderLoadTogetherOrOnAnotherNode)
{
    MapRun loaded = small_run();
    loaded.cells[0].load_level = 1;
    MapRun together = small_run();
    together.settings.cpus = {0, 1};
    MapRun remote = small_run();
    remote.settings.cpus = {0};
    remote.context.nodes = {{0, {0}, {10, 21}}, {1, {1}, {21, 10}}};
    remote.buffers[0].node = 1;
    for (MapRun* run : {&loaded, &together, &remote}) {
        look_up_references(*run, {history_of("h", 1, {5})});
        EXPECT_FALSE(run->cells[0].reference_ns_per_read.has_value());
        std::vector<CellHistory> cells;
        record_figures(cells, *run);
        EXPECT_TRUE(cells.empty());
    }
}

TEST(WholeFile, ReplacesTheFileOnlyWhenComplete)
{
    char pattern[] = "/tmp/mlp-map-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    const std::string path = dir + "/out.json";
    EXPECT_EQ(write_whole_file(path, "first\n"), "");
    EXPECT_EQ(write_whole_file(path, "second\n"), "");
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    EXPECT_EQ(text.str(), "second\n");
    EXPECT_EQ(std::fopen(partial_path(path).c_str(), "r"), nullptr);
    // Named for the process, so that two runs writing one file do not write into one another.
    EXPECT_NE(partial_path(path), path + ".partial");

    EXPECT_NE(write_whole_file(dir + "/missing/out.json", "x"), "");
    EXPECT_NE(check_writable(dir + "/missing/out.json"), "");
    EXPECT_EQ(check_writable(path), "");
    std::system(("rm -rf '" + dir + "'").c_str());
}

}  // namespace

namespace {

// The programs' sizes and steps: minutes of kernel time, so run by hand, with
// MLP_MAP_FULL_SIZES=1, rather than in every test run.
TEST(ByteChains, AtTheProgramsSizesGiveTheirChecksums)
{
    if (setting("MLP_MAP_FULL_SIZES", "") != "1")
        GTEST_SKIP() << "MLP_MAP_FULL_SIZES=1 runs it";
    struct Program {
        std::size_t size;
        std::uint32_t steps;
    };
    for (const Program& program : {Program{8 * MIB, 8388608}, Program{256 * MIB, 2684354}}) {
        std::vector<unsigned char> bytes(program.size);
        fill_with_generator(bytes.data(), program.size);
        const auto expected = reference_checksums(program.steps);
        const auto mask = static_cast<std::uint32_t>(program.size - 1);
        for (std::uint32_t k = 1; k <= 64; ++k) {
            EXPECT_EQ(byte_chains(k)({bytes.data(), mask, program.steps}), expected[k - 1])
                << program.size << " bytes, K=" << k;
        }
    }
}

}  // namespace
