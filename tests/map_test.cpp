// mlp-map's parts that decide what a run measures: the command line, the chase cycle, the
// confirmation rule, the byte chains over a run-time buffer, and the writing of whole files.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "chase_chains.h"
#include "chase_cycle.h"
#include "console_table.h"
#include "context.h"
#include "csv_report.h"
#include "curves.h"
#include "files.h"
#include "fill.h"
#include "history.h"
#include "json_report.h"
#include "kernel_table.h"
#include "options.h"
#include "reference_chains.h"
#include "schedule.h"
#include "test_support.h"
#include "units.h"

namespace {

// A machine of four CPUs, the run starting on the first.
SystemFacts facts(std::uint64_t available_bytes, const std::string& large_page_reason = "")
{
    return {available_bytes, large_page_reason, 4, 0};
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
        std::string error;
        EXPECT_EQ(parse_sizes(c.text, error), c.sizes) << c.text;
        EXPECT_EQ(error, "") << c.text;
    }
}

TEST(MapOptions, RefusesBadSizes)
{
    for (const char* text : {"", "0", "8Q", "M", "-8M", "8M-1M", "1,", "100",
                             "99999999999999999999G", "16K-", "1K-2K-4K", "8.5M"}) {
        std::string error;
        EXPECT_TRUE(parse_sizes(text, error).empty()) << text;
        EXPECT_NE(error, "") << text;
    }
}

TEST(MapOptions, ReadsAndRefusesChainCounts)
{
    std::string error;
    EXPECT_EQ(parse_chains("1-4,8,3,64", error), (std::vector<std::uint32_t>{1, 2, 3, 4, 8, 64}));
    EXPECT_EQ(error, "");
    for (const char* text : {"0", "65", "1-65", "4-2", "x", "", "1,,2"}) {
        error.clear();
        EXPECT_TRUE(parse_chains(text, error).empty()) << text;
        EXPECT_NE(error, "") << text;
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
        {{"--chains", "65"}, "--chains"},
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

    const char* one_size[] = {"mlp-map", "--size", "8M"};
    EXPECT_EQ(parse_command_line(3, one_size, facts(16 * GIB)).settings.chains.size(), 64u);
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

TEST(ChaseCycle, VisitsEveryLineOnceAndStartsChainsEvenlyApart)
{
    constexpr std::size_t lines = 1000;
    std::vector<unsigned char> buffer(lines * CHASE_LINE_BYTES + CHASE_LINE_BYTES);
    // Lines must start on a 64-byte boundary of the buffer, as an allocation's do.
    unsigned char* bytes =
        buffer.data() +
        (CHASE_LINE_BYTES - reinterpret_cast<std::uintptr_t>(buffer.data()) % CHASE_LINE_BYTES);
    const std::vector<std::uint32_t> cycle = lay_chase_cycle(bytes, lines * CHASE_LINE_BYTES, 7);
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
    EXPECT_EQ(lay_chase_cycle(bytes, lines * CHASE_LINE_BYTES, 7), cycle);
    EXPECT_NE(lay_chase_cycle(bytes, lines * CHASE_LINE_BYTES, 8), cycle);
}

TEST(ChaseChains, EndWhereTheCycleSays)
{
    constexpr std::size_t lines = 512;
    std::vector<unsigned char> buffer(lines * CHASE_LINE_BYTES);
    const std::vector<std::uint32_t> cycle = lay_chase_cycle(buffer.data(), buffer.size(), 3);
    constexpr std::uint32_t steps = 1000;
    for (std::uint32_t k : {1u, 3u, 64u}) {
        std::vector<std::uint64_t> starts;
        std::uint64_t expected = 0;
        for (std::uint32_t j = 0; j < k; ++j) {
            starts.push_back(std::uint64_t{cycle[chain_start(lines, k, j)]} * CHASE_LINE_BYTES);
            expected += cycle[(chain_start(lines, k, j) + steps) % lines];
        }
        EXPECT_EQ(chase_chains(k)(buffer.data(), starts.data(), steps), expected) << "K=" << k;
    }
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

TEST(Confirmation, TheBestIsTheLowestTimeThreeRoundsRepeat)
{
    struct Case {
        std::vector<double> samples;
        std::vector<int> rounds;
        double best;
        bool confirmed;
    };
    const Case cases[] = {
        {{1.0, 1.01, 1.029}, {0, 1, 2}, 1.0, true},
        {{1.5, 1.0, 3.0, 1.029, 1.2, 1.001}, {0, 1, 2, 3, 4, 5}, 1.0, true},
        // A lone fast sample is not the figure: the lowest repeated time is.
        {{0.8, 1.0, 1.02, 1.01, 1.5}, {0, 1, 2, 3, 4}, 1.0, true},
        // The runs of one visit share one moment: they repeat nothing.
        {{1.0, 1.01, 1.02, 1.2, 1.21, 1.22}, {0, 0, 0, 1, 2, 3}, 1.2, true},
        {{1.0, 1.01, 1.02}, {0, 0, 0}, 1.0, false},
        {{1.0, 1.01}, {0, 1}, 1.0, false},
        {{1.0, 1.01, 1.031, 1.5}, {0, 1, 2, 3}, 1.0, false},
        {{}, {}, 0.0, false},
    };
    for (const Case& c : cases) {
        Cell cell;
        cell.samples_s = c.samples;
        cell.sample_rounds = c.rounds;
        settle_best(cell);
        EXPECT_EQ(cell.best_s, c.best) << testing::PrintToString(c.samples);
        EXPECT_EQ(cell.confirmed, c.confirmed) << testing::PrintToString(c.samples);
        EXPECT_EQ(cell.fastest_s,
                  c.samples.empty() ? 0.0 : *std::min_element(c.samples.begin(), c.samples.end()));
    }
}

TEST(History, ReadsItsOwnDocumentsAndRefusesOthers)
{
    const std::string entry = R"({"host_name": "h", "cpu_model": "c", "kernel": "bytes",
        "pages": "4k", "size_bytes": 8388608, "steps": 4096, "k": 3, "ns_per_read": 6.5,
        "date": "2026-12-14T01:00:00Z", "runs": 4})";
    const auto history = [](const std::string& bests, int version = 2) {
        return R"({"schema": "mlp-map-history", "schema_version": )" + std::to_string(version) +
               R"(, "bests": [)" + bests + "]}";
    };
    struct Case {
        std::string text;
        std::size_t bests;  // when read
        const char* error;  // the start of the reason, when refused
    };
    const Case cases[] = {
        {"", 0, ""},
        {history(""), 0, ""},
        {history(entry), 1, ""},
        // Its runs sampled another way: no reference for today's, and not refused.
        {history(entry, 1), 0, ""},
        {"{\"schema\": \"mlp-map\", \"schema_version\": 2}", 0, "not a history"},
        {"results, not JSON", 0, "not a history"},
        {history(entry, 3), 0, "a history of another version"},
        {history(R"({"host_name": "h"})"), 0, "a malformed entry"},
        {history(std::string(entry).replace(entry.find("6.5"), 3, "0")), 0, "a best time"},
        {history(std::string(entry).replace(entry.find("\"runs\": 4"), 9, "\"runs\": 0")), 0,
         "a best time"},
        {history(std::string(entry).replace(entry.find("4096"), 4, "null")), 0,
         "a malformed entry"},
    };
    for (const Case& c : cases) {
        std::vector<BestTime> bests{BestTime{}};
        std::string error;
        EXPECT_EQ(parse_history(c.text, bests, error), c.error[0] == '\0') << c.text;
        EXPECT_EQ(error.substr(0, std::strlen(c.error)), c.error) << c.text;
        EXPECT_EQ(bests.size(), c.bests) << c.text;
    }
    std::vector<BestTime> bests;
    std::string error;
    ASSERT_TRUE(parse_history(history(entry), bests, error));
    EXPECT_EQ(bests[0].steps, 4096u);
    EXPECT_EQ(bests[0].runs, 4);
    EXPECT_EQ(bests[0].k, 3u);
    EXPECT_EQ(bests[0].ns_per_read, 6.5);
    std::vector<BestTime> again;
    ASSERT_TRUE(parse_history(history_json(bests), again, error)) << error;
    EXPECT_EQ(history_json(again), history_json(bests));
}

Cell measured_cell(std::uint32_t k, std::uint32_t steps, double best_s, bool confirmed)
{
    Cell cell;
    cell.k = k;
    cell.steps = steps;
    cell.samples_s = {best_s};
    cell.sample_rounds = {0};
    cell.best_s = cell.fastest_s = best_s;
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

BestTime best_of(const char* host, std::uint32_t k, double ns_per_read, int runs = 1)
{
    return BestTime{host, "c", "chase", "4k", 64 * KIB, 1000, k, ns_per_read, "earlier", runs};
}

TEST(History, FlagsCellsMoreThanFivePerCentSlowerThanTheMachinesBest)
{
    struct Case {
        double earlier_ns;  // the history's K = 1 on this machine
        bool slower;
    };
    for (const Case c : {Case{9.6, false}, Case{9.5, true}, Case{20, false}}) {
        MapRun run = small_run();
        look_up_references(run, {best_of("h", 1, c.earlier_ns, 3), best_of("other", 2, 1)});
        EXPECT_EQ(run.cells[0].reference_ns_per_read, c.earlier_ns);
        EXPECT_EQ(run.cells[0].reference_runs, 3);
        EXPECT_EQ(slower_than_history(run.cells[0]), c.slower) << c.earlier_ns;
        EXPECT_EQ(is_settled(run.cells[0]), !c.slower) << c.earlier_ns;
        // Another machine's best is no reference here.
        EXPECT_EQ(run.cells[1].reference_ns_per_read, -1);
        EXPECT_EQ(run.cells[1].reference_runs, 0);
        EXPECT_FALSE(slower_than_history(run.cells[1]));
    }
    // Runs of other steps are no reference either: a run of a hundredth the length is another
    // measurement.
    MapRun run = small_run();
    BestTime shorter = best_of("h", 1, 1);
    shorter.steps = 10;
    look_up_references(run, {shorter});
    EXPECT_EQ(run.cells[0].reference_ns_per_read, -1);
}

TEST(History, KeepsTheLowestConfirmedBestOfEachMachine)
{
    const MapRun run = small_run();
    std::vector<BestTime> bests = {best_of("h", 1, 9), best_of("other", 1, 20)};
    record_bests(bests, run);
    ASSERT_EQ(bests.size(), 2u);  // K = 2 is unconfirmed: left out
    EXPECT_EQ(bests[0].ns_per_read, 9);
    EXPECT_EQ(bests[0].runs, 2);  // this run stands behind the earlier best too
    EXPECT_EQ(bests[0].date, "earlier");
    EXPECT_EQ(bests[1].ns_per_read, 20);
    EXPECT_EQ(bests[1].runs, 1);

    bests = {best_of("h", 1, 11), best_of("other", 1, 20)};
    record_bests(bests, run);
    EXPECT_DOUBLE_EQ(bests[0].ns_per_read, 10);
    EXPECT_EQ(bests[0].date, "today");
    EXPECT_EQ(bests[0].runs, 2);

    bests.clear();
    record_bests(bests, run);
    ASSERT_EQ(bests.size(), 1u);
    EXPECT_EQ(bests[0].host_name, "h");
    EXPECT_EQ(bests[0].k, 1u);
}

// Cells measured beside a load or beside other CPUs measuring are no reference for cells
// measured alone, nor these for them.
TEST(History, LeavesOutCellsMeasuredUnderLoadOrTogether)
{
    MapRun loaded = small_run();
    loaded.cells[0].level = 1;
    MapRun together = small_run();
    together.settings.cpus = {0, 1};
    for (MapRun* run : {&loaded, &together}) {
        look_up_references(*run, {best_of("h", 1, 5)});
        EXPECT_EQ(run->cells[0].reference_ns_per_read, -1);
        std::vector<BestTime> bests;
        record_bests(bests, *run);
        EXPECT_TRUE(bests.empty());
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
    EXPECT_EQ(std::fopen((path + ".partial").c_str(), "r"), nullptr);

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
