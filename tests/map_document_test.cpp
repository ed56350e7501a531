// One rule for what a map's figures are: the program's table and the document's curves,
// computed from the cells of the documents that mlp-report's tests read, agree with the
// curves those documents hold (mlp-report's tests hold the report to the same curves), no
// table shows more reads in flight than chains, and every row recomputes by Little's law.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "reports/console_table.h"
#include "reports/json_report.h"
#include "run/schedule.h"
#include "system/memory_levels.h"
#include "units.h"
#include "verdict/curves.h"
#include "verdict/run_summary.h"

namespace {

using nlohmann::json;

json read_document(const std::string& name)
{
    std::ifstream file(std::string(MAP_FIXTURES) + "/" + name);
    std::stringstream text;
    text << file.rdbuf();
    return json::parse(text.str());
}

Kernel kernel_of(const json& cell)
{
    return cell["kernel"] == "bytes" ? Kernel::bytes : Kernel::chase;
}

PageSize pages_of(const json& cell)
{
    return cell["pages"] == "2m" ? PageSize::large : PageSize::small;
}

// The run that a document describes, as far as its figures go: its buffers, and its cells
// with their steps, best time, samples, confirmation and reference.
MapRun run_of(const json& document)
{
    MapRun run;
    for (const json& level : document["context"]["caches"]) {
        CacheLevel cache;
        cache.level = level["level"];
        cache.type = level["type"];
        cache.size_bytes =
            level["size_bytes"].is_null() ? 0 : level["size_bytes"].get<std::uint64_t>();
        run.context.caches.push_back(cache);
    }
    run.first_level_bytes = first_level_bytes(run.context.caches);
    for (const json& cell : document["cells"]) {
        const auto key =
            std::tuple{kernel_of(cell), pages_of(cell), cell["size_bytes"].get<std::uint64_t>()};
        std::size_t buffer = 0;
        while (buffer < run.buffers.size() &&
               std::tuple{run.buffers[buffer].kernel, run.buffers[buffer].pages,
                          run.buffers[buffer].size_bytes} != key)
            ++buffer;
        if (buffer == run.buffers.size()) {
            Buffer added;
            std::tie(added.kernel, added.pages, added.size_bytes) = key;
            run.buffers.push_back(std::move(added));
            if (std::find(run.settings.kernels.begin(), run.settings.kernels.end(),
                          run.buffers.back().kernel) == run.settings.kernels.end())
                run.settings.kernels.push_back(run.buffers.back().kernel);
            if (std::find(run.settings.pages.begin(), run.settings.pages.end(),
                          run.buffers.back().pages) == run.settings.pages.end())
                run.settings.pages.push_back(run.buffers.back().pages);
        }
        Cell measured;
        measured.buffer_index = buffer;
        measured.k = cell["k"];
        measured.walk = cell.value("walk", "warm") == "running" ? Walk::running : Walk::warm;
        measured.steps = cell["steps"];
        // Documents before version 3 name the figure best_s.
        const json& time = cell.contains("time_s") ? cell["time_s"] : cell["best_s"];
        measured.time_s = time.is_null() ? 0 : time.get<double>();
        measured.samples_s = cell.value("samples_s", std::vector<double>{});
        measured.sample_rounds = cell.value("sample_rounds", std::vector<int>{});
        if (const json states = cell.value("states", json()); !states.is_null())
            measured.states = TwoStates{states["fast_s"], states["slow_s"], states["slow_share"]};
        measured.confirmed = cell["confirmed"];
        if (const json reference = cell.value("reference_ns_per_read", json());
            !reference.is_null())
            measured.reference_ns_per_read = reference.get<double>();
        run.cells.push_back(std::move(measured));
    }
    return run;
}

TEST(OneRule, CurvesOfTheProgramAreThoseTheSharedDocumentHolds)
{
    const json document = read_document("map-v3.json");
    const MapRun run = run_of(document);
    ASSERT_EQ(run.buffers.size(), document["curves"].size());
    for (std::size_t index = 0; index < run.buffers.size(); ++index) {
        const json& expected = document["curves"][index];
        const CurveSummary curve = summarise_curve(run, index, 0);
        const std::string size = std::to_string(run.buffers[index].size_bytes) + " bytes";
        ASSERT_EQ(expected["size_bytes"], run.buffers[index].size_bytes);
        for (const auto& [name, value] :
             {std::pair{"latency_ns", curve.latency_ns},
              std::pair{"one_chain_ns", curve.one_chain_ns},
              std::pair{"running_ns", curve.running_ns},
              std::pair{"peak_reads_in_flight", curve.peak_reads_in_flight},
              std::pair{"bytes_per_s", curve.bytes_per_s}}) {
            if (expected[name].is_null())
                EXPECT_FALSE(value.has_value()) << size << " " << name;
            else
                EXPECT_NEAR(value.value(), expected[name].get<double>(),
                            1e-6 * expected[name].get<double>())
                    << size << " " << name;
        }
        for (const auto& [name, k] :
             {std::pair{"latency_k", curve.latency_k}, std::pair{"peak_k", curve.peak_k},
              std::pair{"knee_k", curve.knee_k}})
            EXPECT_EQ(k > 0 ? json(k) : json(nullptr), expected[name]) << size << " " << name;
        EXPECT_EQ(curve.running_differs, expected["running_differs"].get<bool>()) << size;
        EXPECT_EQ(curve.lone_chain_slower, expected["lone_chain_slower"].get<bool>()) << size;
        EXPECT_EQ(json(curve.flagged), expected["flagged_k"]) << size;
        EXPECT_EQ(json(curve.core_limited), expected["core_limited_k"]) << size;
        EXPECT_EQ(json(curve.two_states), expected["two_states_k"]) << size;
        EXPECT_EQ(json(curve.unsteady), expected["unsteady_k"]) << size;
    }
    for (std::size_t i = 0; i < run.cells.size(); ++i) {
        const CellVerdict verdict = judge_cell(run, run.cells[i]);
        const json& expected = document["cells"][i];
        const std::string what = expected["size_bytes"].dump() + " K = " + expected["k"].dump() +
                                 " " + expected["walk"].get<std::string>();
        json flags = json::array();
        for (const char* flag : verdict.flags)
            flags.push_back(flag);
        EXPECT_EQ(flags, expected["flags"]) << what;
        EXPECT_EQ(verdict.counts, expected["counts"].get<bool>()) << what;
        EXPECT_EQ(verdict.core_limited, expected["core_limited"].get<bool>()) << what;
        EXPECT_EQ(verdict.reads_in_flight.has_value(), !expected["reads_in_flight"].is_null())
            << what;
        EXPECT_EQ(is_unsteady(run.cells[i]), expected["unsteady"].get<bool>()) << what;
    }
}

// Every document mlp-report reads, of every version and whatever its cells' confirmations:
// no row's peak passes its K, and each row's latency times its reads per second is its reads
// in flight.
TEST(OneRule, EveryRowKeepsLittlesLawAndNoMoreInFlightThanChains)
{
    // The first version's fixtures were taken before their cells were confirmed by rounds:
    // most of their curves have no peak.
    const std::pair<const char*, bool> documents[] = {
        {"map-v3.json", true},       {"map-v2.json", true},    {"default-map.json", false},
        {"mlp8-map-4k.json", false}, {"pages-4k.json", false}, {"pages-2m.json", false}};
    for (const auto& [name, has_peaks] : documents) {
        const MapRun run = run_of(read_document(name));
        int peaks = 0;
        for (std::size_t index = 0; index < run.buffers.size(); ++index) {
            const CurveSummary curve = summarise_curve(run, index, 0);
            if (!curve.peak_reads_in_flight)
                continue;
            ++peaks;
            const std::string row = std::string(name) + " buffer " + std::to_string(index);
            const double peak = *curve.peak_reads_in_flight;
            EXPECT_LE(peak, curve.peak_k * (1 + 1e-12)) << row;
            EXPECT_LE(curve.knee_k, curve.peak_k) << row;
            EXPECT_NEAR(curve.latency_ns.value() * 1e-9 * curve.bytes_per_s.value() / LINE_BYTES,
                        peak, 1e-9 * peak)
                << row;
        }
        if (has_peaks) {
            EXPECT_GT(peaks, 0) << name;
        }
    }
}

// A chain among others that reads faster than a chain alone, as beyond the second cache level
// on a shared machine: 256 MiB at 290 ns a read alone, 229 to 259 ns each of 2 to 16. The
// curve's latency is the least per-chain latency, its reads in flight never pass K, the row
// says one chain is slower, and the knee is the fewest chains within 90 % of the peak.
TEST(OneRule, LatencyIsTheLeastPerChainLatencyWhenOneChainIsSlower)
{
    struct Point {
        std::uint32_t k;
        double per_chain_ns;
    };
    const Point points[] = {{1, 290}, {2, 259}, {4, 240}, {8, 229}, {16, 250}, {32, 457}};
    MapRun run;
    Buffer buffer;
    buffer.size_bytes = 256 << 20;
    run.buffers.push_back(buffer);
    for (const Point& point : points) {
        Cell cell;
        cell.k = point.k;
        cell.steps = 1000;
        cell.time_s = 1000 * point.per_chain_ns * 1e-9;
        cell.confirmed = true;
        run.cells.push_back(cell);
    }
    const CurveSummary curve = summarise_curve(run, 0, 0);
    EXPECT_DOUBLE_EQ(curve.latency_ns.value(), 229);
    EXPECT_EQ(curve.latency_k, 8u);
    EXPECT_DOUBLE_EQ(curve.one_chain_ns.value(), 290);
    EXPECT_TRUE(curve.lone_chain_slower);
    // Reads in flight at K are 229 / (per-chain latency / K): 8 at K = 8, 14.7 at 16, 16.0 at
    // 32 (each of 32 waits 457 ns, yet they read a little faster than 16 chains).
    EXPECT_NEAR(curve.peak_reads_in_flight.value(), 32 * 229 / 457.0, 1e-9);
    EXPECT_EQ(curve.peak_k, 32u);
    EXPECT_EQ(curve.knee_k, 16u);
    for (const Cell& cell : run.cells)
        EXPECT_LE(judge_cell(run, cell).reads_in_flight.value(), cell.k);
    std::FILE* table = std::tmpfile();
    ASSERT_NE(table, nullptr);
    run.settings.kernels = {Kernel::chase};
    run.settings.pages = {PageSize::small};
    print_tables(table, run, summarise_run(run));
    std::rewind(table);
    std::string text;
    for (char line[512]; std::fgets(line, sizeof line, table) != nullptr;)
        text += line;
    std::fclose(table);
    EXPECT_NE(text.find("one chain slower"), std::string::npos) << text;

    // Where one chain is within 10 % of the least, nothing is said.
    run.cells[0].time_s = 1000 * 250e-9;
    EXPECT_FALSE(summarise_curve(run, 0, 0).lone_chain_slower);
}

}  // namespace

// The machine's sum over CPUs measuring together follows one CPU's rule for its peak: where
// more than half the chain counts have no sum, the largest of the few left is no peak.
TEST(OneRule, MachinePeakOnlyWhereMostChainCountsHaveASum)
{
    struct Case {
        const char* what;
        std::vector<std::uint32_t> unconfirmed_on_second_cpu;
        std::optional<double> peak;
        std::uint32_t peak_k;
    };
    const Case cases[] = {
        {"every sum", {}, 32, 16},
        {"two of five missing", {2, 16}, 16, 8},
        {"three of five missing", {2, 4, 16}, std::nullopt, 0},
    };
    for (const Case& c : cases) {
        MapRun run;
        run.settings.cpus = {0, 1};
        run.settings.chains = {1, 2, 4, 8, 16};
        for (std::size_t slot = 0; slot < 2; ++slot) {
            Buffer buffer;
            buffer.size_bytes = 256 << 20;
            buffer.cpu_slot = slot;
            run.buffers.push_back(buffer);
            for (std::uint32_t k : run.settings.chains) {
                // 100 ns per step of every chain: K reads in flight.
                Cell cell;
                cell.buffer_index = slot;
                cell.k = k;
                cell.steps = 1000;
                cell.time_s = 1000 * 100e-9;
                cell.confirmed = slot == 0 || std::find(c.unconfirmed_on_second_cpu.begin(),
                                                        c.unconfirmed_on_second_cpu.end(),
                                                        k) == c.unconfirmed_on_second_cpu.end();
                run.cells.push_back(cell);
            }
        }
        const MachineSummary machine = summarise_run(run).machines.front().machine;
        ASSERT_EQ(machine.peak_reads_in_flight.has_value(), c.peak.has_value()) << c.what;
        if (c.peak) {
            EXPECT_NEAR(*machine.peak_reads_in_flight, *c.peak, 1e-9) << c.what;
        }
        EXPECT_EQ(machine.peak_k, c.peak_k) << c.what;
    }
}
