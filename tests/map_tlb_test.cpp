// The TLB map: where its chains go (the grid, the spread lines and their packed control), how
// much memory it takes, and what its figures say: each level's reach beside what the processor
// reports, the step to a walk, and the sections of the table and the documents.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "chase_chains.h"
#include "reports/csv_report.h"
#include "reports/json_report.h"
#include "reports/tlb_notes.h"
#include "tlb/tlb_grid.h"
#include "tlb/tlb_setup.h"
#include "units.h"
#include "verdict/run_summary.h"
#include "verdict/tlb_reach.h"

namespace {

constexpr std::uint64_t LINES_PER_SMALL_PAGE = 4096 / LINE_BYTES;

}  // namespace

TEST(TlbGrid, QuarterOctavesFromEightPagesToTheBound)
{
    const std::vector<std::uint64_t> grid = tlb_grid(128);
    EXPECT_EQ(grid, (std::vector<std::uint64_t>{8, 10, 11, 13, 16, 19, 23, 27, 32, 38, 45, 54, 64,
                                                76, 91, 108, 128}));
    EXPECT_EQ(tlb_grid(127).back(), 108u);
    EXPECT_TRUE(tlb_grid(7).empty());
    // Each point takes its own line of a 4 KiB page: the whole grid fits its 64 lines.
    const std::vector<std::uint64_t> whole = tlb_grid(MOST_TLB_PAGES * 4);
    EXPECT_EQ(whole.back(), MOST_TLB_PAGES);
    EXPECT_LE(whole.size(), LINES_PER_SMALL_PAGE);
}

// Each page holds one line of a point, at an offset of its own among neighbouring pages, and
// no two points of the grid share a line, on either page size.
TEST(TlbGrid, SpreadLinesTakeOneLineAPageAndNoneOfAnotherPoint)
{
    for (PageSize pages : {PageSize::small, PageSize::large}) {
        const std::uint64_t bytes = page_bytes(pages);
        const std::uint64_t lines_per_page = bytes / LINE_BYTES;
        const std::vector<std::uint64_t> grid = tlb_grid(MOST_TLB_PAGES);
        std::set<std::uint32_t> taken;
        for (std::size_t point = 0; point < grid.size(); ++point) {
            const std::vector<std::uint32_t> lines = spread_lines(96, bytes, point);
            std::set<std::uint64_t> offsets;
            for (std::uint64_t page = 0; page < lines.size(); ++page) {
                EXPECT_EQ(lines[page] / lines_per_page, page);
                offsets.insert(lines[page] % lines_per_page);
                EXPECT_TRUE(taken.insert(lines[page]).second) << "point " << point;
            }
            EXPECT_EQ(offsets.size(), std::min<std::uint64_t>(96, lines_per_page));
        }
    }
}

// The packed lines cover a 4 KiB page's 64 offsets evenly, leave every line's pair
// neighbour unread, and lie within the span given for them.
TEST(TlbGrid, PackedLinesCoverEveryOffsetAndLeaveTheirPairsAlone)
{
    for (std::uint64_t count : {8u, 64u, 100u, 4096u}) {
        const std::vector<std::uint32_t> lines = packed_lines(count);
        const std::set<std::uint32_t> set(lines.begin(), lines.end());
        ASSERT_EQ(set.size(), count);
        std::vector<int> per_offset(LINES_PER_SMALL_PAGE);
        for (std::uint32_t line : lines) {
            EXPECT_EQ(set.count(line ^ 1U), 0u) << line;
            EXPECT_LT(std::uint64_t{line} * LINE_BYTES, packed_span_bytes(count));
            ++per_offset[line % LINES_PER_SMALL_PAGE];
        }
        if (count % LINES_PER_SMALL_PAGE == 0) {
            EXPECT_TRUE(std::all_of(per_offset.begin(), per_offset.end(), [&](int n) {
                return static_cast<std::uint64_t>(n) == count / LINES_PER_SMALL_PAGE;
            }));
        }
    }
    EXPECT_EQ(packed_span_bytes(64), 8 * KIB);
    EXPECT_EQ(packed_span_bytes(65), 16 * KIB);
}

// The grid's top: a floor of 1 GiB of pages, four times the most entries reported, --tlb-pages,
// all within half the memory available, 4 KiB pages first.
TEST(TlbMemory, GridEndsWhereReportsMemoryAndTheOptionSay)
{
    struct Case {
        const char* what;
        std::vector<PageSize> pages;
        std::uint64_t available;
        std::uint64_t asked;
        std::uint32_t reported_large_entries;
        std::vector<std::uint64_t> most;
    };
    const std::vector<PageSize> both = {PageSize::small, PageSize::large};
    const Case cases[] = {
        {"plenty of memory, nothing reported", both, 64 * GIB, 0, 0, {262144, 512}},
        {"an L2 TLB of 3072 entries for 2 MiB pages", both, 64 * GIB, 0, 3072, {262144, 11585}},
        {"the same where the memory holds less", both, 16 * GIB, 0, 3072, {262144, 3444}},
        {"--tlb-pages", both, 64 * GIB, 1000, 3072, {861, 861}},
        {"little memory", {PageSize::small}, 256 * MIB, 0, 0, {23170}},
        {"too little for eight pages of 2 MiB", {PageSize::large}, 24 * MIB, 0, 0, {0}},
        // Lines numbered in 32 bits: 128 Gi lines of 64 bytes hold 131,072 pages of 2 MiB.
        {"more 2 MiB pages than 32 bits number",
         {PageSize::large},
         1024 * GIB,
         262144,
         0,
         {131072}},
    };
    for (const Case& c : cases) {
        Settings settings;
        settings.pages = c.pages;
        settings.available_bytes = c.available;
        settings.tlb_most_pages = c.asked;
        ReportedTlbs reported;
        if (c.reported_large_entries > 0)
            reported.tlbs = {{2, PageSize::large, c.reported_large_entries, 8}};
        EXPECT_EQ(tlb_most_pages(settings, reported), c.most) << c.what;
    }
}

namespace {

// A translation cost per grid point, in cycles at 1 GHz (a cycle a ns).
std::vector<TlbPointFigures> costs_over_grid(const std::vector<std::uint64_t>& grid,
                                             double (*cycles_at)(std::uint64_t pages))
{
    std::vector<TlbPointFigures> points;
    for (std::uint64_t pages : grid) {
        TlbPointFigures point;
        point.pages = pages;
        point.translated = true;
        point.packed_ns = 1;
        point.translation_ns = cycles_at(pages);
        point.spread_ns = 1 + point.translation_ns;
        points.push_back(point);
    }
    return points;
}

// This guest's 4 KiB pages: 96 entries, then 4096 at 7 cycles, then walks of 200 cycles
// whose page tables leave a cache beyond 32768 pages.
double guest_small_pages(std::uint64_t pages)
{
    if (pages <= 96)
        return 0.1;
    if (pages <= 4096)
        return pages < 2048 ? 7.0 : 8.5;
    return pages < 32768 ? 200 : 900;
}

}  // namespace

TEST(TlbSteps, ReachIsTheLastPointHalfwayUpAStep)
{
    struct Case {
        const char* what;
        double (*cycles_at)(std::uint64_t);
        std::vector<std::uint64_t> reaches;
    };
    const Case cases[] = {
        {"two levels, a walk and the page tables leaving a cache",
         guest_small_pages,
         {91, 4096, 27554}},
        // A TLB that replaces at random loses a few pages first, then more.
        {"a gradual rise",
         [](std::uint64_t pages) {
             return pages <= 64 ? 0.0 : pages <= 91 ? 1.0 : pages <= 128 ? 8.0 : 30.0;
         },
         {128}},
        // Two points a disturbance slowed are no step; three are.
        {"a disturbance of two points",
         [](std::uint64_t pages) { return pages == 512 || pages == 609 ? 30.0 : 0.0; },
         {}},
        {"a step at the grid's last three points",
         [](std::uint64_t pages) { return pages >= 861 ? 30.0 : 0.0; },
         {724}},
        {"a rise of less than a doubling and three cycles",
         [](std::uint64_t pages) { return pages <= 256 ? 7.0 : 12.0; },
         {}},
        {"no step", [](std::uint64_t) { return 0.0; }, {}},
    };
    for (const Case& c : cases) {
        const std::vector<std::uint64_t> grid =
            tlb_grid(c.cycles_at == guest_small_pages ? MOST_TLB_PAGES : std::uint64_t{1024});
        std::vector<std::uint64_t> reaches;
        for (const TlbLevel& level : find_tlb_steps(costs_over_grid(grid, c.cycles_at), 1))
            reaches.push_back(level.reach_pages);
        EXPECT_EQ(reaches, c.reaches) << c.what;
    }
}

TEST(TlbSteps, ReportedEntriesMatchWithinOneStepOfTheGrid)
{
    struct Case {
        std::uint64_t entries, reach, next;
        bool mismatch;
    };
    const Case cases[] = {
        {96, 91, 108, false},      {64, 76, 91, false},       {128, 108, 128, false},
        {64, 91, 108, true},       {128, 91, 108, false},     {152, 91, 108, true},
        {4096, 3444, 4096, false}, {3072, 3444, 4096, false}, {2048, 3444, 4096, true},
        {128, 3444, 4096, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(reach_mismatch(c.entries, c.reach, c.next), c.mismatch)
            << c.entries << " against " << c.reach;
}

namespace {

// A TLB map of one page size, 4 KiB, measured as the guest's costs say, at 1 GHz, with the
// walks' chain counts measured at 8192 pages: K chains read K times faster up to K = 8.
MapRun measured_tlb_map()
{
    MapRun run;
    run.settings.tlb = true;
    run.settings.cpus = {0};
    run.settings.pages = {PageSize::small};
    run.context.processor.hypervisor = "KVM";
    run.clock = {{1e9, 0, 0}};
    run.tlb.chains = {1, 2, 4, 8, 16};
    run.tlb.reported.source = "cpuid leaves 0x80000005 and 0x80000006";
    run.tlb.reported.tlbs = {{1, PageSize::small, 96, 0}, {2, PageSize::small, 128, 8}};
    TlbPageSize tlb;
    const auto add_cell = [&run](std::size_t buffer, std::uint32_t k, double ns) {
        Cell cell;
        cell.buffer_index = buffer;
        cell.k = k;
        cell.steps = 1000;
        cell.time_s = ns * 1e-9 * k * cell.steps;
        cell.samples_s = {cell.time_s};
        cell.confirmed = true;
        run.cells.push_back(cell);
    };
    const std::vector<std::uint64_t> grid = tlb_grid(65536);
    for (std::size_t i = 0; i < grid.size(); ++i) {
        const std::uint64_t pages = grid[i];
        tlb.points.push_back({pages, run.buffers.size(), run.buffers.size() + 1});
        Buffer spread;
        spread.size_bytes = pages * 4096;
        Buffer packed;
        packed.size_bytes = packed_span_bytes(pages);
        run.buffers.push_back(spread);
        run.buffers.push_back(packed);
        add_cell(tlb.points.back().spread_buffer, 1, 1 + guest_small_pages(pages));
        add_cell(tlb.points.back().packed_buffer, 1, 1);
        if (pages == 8192) {
            tlb.walks_point = i;
            for (std::uint32_t k : {2u, 4u, 8u, 16u}) {
                add_cell(tlb.points.back().spread_buffer, k, 201.0 / std::min(k, 8u));
                add_cell(tlb.points.back().packed_buffer, k, 1.0 / k);
            }
        }
    }
    run.tlb.page_sizes.push_back(tlb);
    return run;
}

}  // namespace

// Up to the step to a walk's cost the steps are TLB levels, held against what the processor
// reports; the steps after it are the walks'; the walks in flight follow the map's model.
TEST(TlbSummary, LevelsEndAtTheWalkAndTheWalksInFlightFollowTheModel)
{
    const MapRun run = measured_tlb_map();
    const TlbSummary summary = summarise_tlb(run, 0);
    ASSERT_EQ(summary.levels.size(), 2u);
    EXPECT_EQ(summary.levels[0].reach_pages, 91u);
    EXPECT_EQ(summary.levels[0].reported_entries, 96);
    EXPECT_FALSE(summary.levels[0].mismatch);
    EXPECT_EQ(summary.levels[1].reach_pages, 4096u);
    EXPECT_EQ(summary.levels[1].reported_entries, 128);
    EXPECT_TRUE(summary.levels[1].mismatch);
    EXPECT_NEAR(summary.levels[1].cost_cycles.value(), 7.75, 1);
    EXPECT_TRUE(summary.walk_found);
    ASSERT_EQ(summary.walk_steps.size(), 1u);
    EXPECT_EQ(summary.walk_steps[0].reach_pages, 27554u);
    EXPECT_EQ(summary.walk_pages, 8192u);
    EXPECT_DOUBLE_EQ(summary.walk_cost_cycles, 200);
    EXPECT_NEAR(summary.walks.peak_reads_in_flight.value(), 8, 1e-9);
    EXPECT_EQ(summary.walks.knee_k, 8u);
    EXPECT_EQ(choose_walks_point(summary), 40u);  // 8192 pages: twice 4096
}

TEST(TlbSummary, ReportedLevelsThatNoStepMatchesAreNoted)
{
    MapRun run = measured_tlb_map();
    run.tlb.reported.tlbs.push_back({3, PageSize::small, 16, 4});
    run.tlb.reported.tlbs.push_back({3, PageSize::large, 16, 4});
    const TlbSummary summary = summarise_tlb(run, 0);
    ASSERT_EQ(summary.unmatched.size(), 1u);
    EXPECT_EQ(summary.unmatched[0].tlb.level, 3);
    const std::vector<std::string> notes = tlb_notes(summary);
    EXPECT_NE(std::find(notes.begin(), notes.end(),
                        "the processor reports L3 with 16 entries for 4 KiB pages: MISMATCH, the "
                        "cost comes to a walk's after L2"),
              notes.end());
}

// The documents of a TLB map: its section in the JSON, the caches' map's members empty, and a
// CSV row per cell.
TEST(TlbSummary, DocumentsCarryTheSection)
{
    const MapRun run = measured_tlb_map();
    const nlohmann::json document = nlohmann::json::parse(run_json(run, summarise_run(run)));
    EXPECT_EQ(document["schema_version"], SCHEMA_VERSION);
    EXPECT_TRUE(document["cells"].empty());
    EXPECT_TRUE(document["buffers"].empty());
    const nlohmann::json& tlb = document["tlb"];
    EXPECT_TRUE(tlb["guest"]);
    EXPECT_EQ(tlb["clock_hz"], 1e9);
    const nlohmann::json& small = tlb["pages"][0];
    EXPECT_EQ(small["page_size"], "4k");
    EXPECT_EQ(small["points"].size(), tlb_grid(65536).size());
    EXPECT_EQ(small["levels"][1]["reach_bytes"], 4096 * 4096);
    EXPECT_TRUE(small["levels"][1]["mismatch"]);
    EXPECT_EQ(small["walk"]["cost_cycles"], 200.0);
    EXPECT_EQ(small["walks_in_flight"]["knee_k"], 8);
    EXPECT_EQ(small["walks_in_flight"]["curve"].size(), 5u);

    const std::string csv = run_csv(run, summarise_run(run));
    EXPECT_EQ(csv.substr(0, csv.find('\n')),
              "page_size,layout,pages,span_bytes,k,ns_per_read,cycles_per_read,reads_in_flight,"
              "confirmed");
    EXPECT_NE(csv.find("\n4k,spread,8192,33554432,8,25.125,25.125,8,1\n"), std::string::npos);

    MapRun caches_map;
    EXPECT_TRUE(
        nlohmann::json::parse(run_json(caches_map, summarise_run(caches_map)))["tlb"].is_null());
}
