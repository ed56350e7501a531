// One rule for which cells of a map count: the program's table and the document's curves,
// computed from the cells of the documents that mlp-report's tests read, agree with the
// curves those documents hold (mlp-report's tests hold the report to the same curves), and
// no table shows more reads in flight than chains.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "console_table.h"
#include "context.h"
#include "curves.h"
#include "json_report.h"
#include "schedule.h"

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
        measured.buffer = buffer;
        measured.k = cell["k"];
        measured.steps = cell["steps"];
        measured.best_s = cell["best_s"].is_null() ? 0 : cell["best_s"].get<double>();
        measured.samples_s = cell.value("samples_s", std::vector<double>{});
        measured.confirmed = cell["confirmed"];
        measured.reference_ns_per_read = cell.value("reference_ns_per_read", json()).is_null()
                                             ? -1
                                             : cell["reference_ns_per_read"].get<double>();
        run.cells.push_back(std::move(measured));
    }
    return run;
}

json figure(double value)
{
    return value < 0 ? json(nullptr) : json(value);
}

TEST(OneRule, CurvesOfTheProgramAreThoseTheSharedDocumentHolds)
{
    const json document = read_document("map-v2.json");
    const MapRun run = run_of(document);
    ASSERT_EQ(run.buffers.size(), document["curves"].size());
    for (std::size_t index = 0; index < run.buffers.size(); ++index) {
        const json& expected = document["curves"][index];
        const CurveSummary curve = summarise_curve(run, index, 0);
        const std::string size = std::to_string(run.buffers[index].size_bytes) + " bytes";
        ASSERT_EQ(expected["size_bytes"], run.buffers[index].size_bytes);
        for (const auto& [name, value] :
             {std::pair{"latency_ns", curve.latency_ns},
              std::pair{"peak_reads_in_flight", curve.peak_reads_in_flight},
              std::pair{"bytes_per_s", curve.bytes_per_s}}) {
            if (expected[name].is_null())
                EXPECT_LT(value, 0) << size << " " << name;
            else
                EXPECT_NEAR(value, expected[name].get<double>(),
                            1e-6 * expected[name].get<double>())
                    << size << " " << name;
        }
        EXPECT_EQ(curve.peak_k > 0 ? json(curve.peak_k) : json(nullptr), expected["peak_k"])
            << size;
        EXPECT_EQ(json(curve.flagged), expected["flagged_k"]) << size;
        EXPECT_EQ(json(curve.core_limited), expected["core_limited_k"]) << size;
    }
    for (std::size_t i = 0; i < run.cells.size(); ++i) {
        const CellVerdict verdict = judge_cell(run, run.cells[i]);
        const json& expected = document["cells"][i];
        json flags = json::array();
        for (const char* flag : verdict.flags)
            flags.push_back(flag);
        EXPECT_EQ(flags, expected["flags"]) << expected["size_bytes"] << " K = " << expected["k"];
        EXPECT_EQ(verdict.counts, expected["counts"].get<bool>()) << expected["size_bytes"];
        EXPECT_EQ(verdict.core_limited, expected["core_limited"].get<bool>())
            << expected["size_bytes"];
        EXPECT_EQ(figure(verdict.reads_in_flight).is_null(), expected["reads_in_flight"].is_null());
    }
}

// The peak of every table row: never more reads in flight than its K, on any document that
// mlp-report reads, whatever its cells' confirmations.
TEST(OneRule, NoTableShowsMoreReadsInFlightThanChains)
{
    for (const char* name : {"map-v2.json", "default-map.json", "mlp8-map-4k.json", "pages-4k.json",
                             "pages-2m.json"}) {
        const MapRun run = run_of(read_document(name));
        std::FILE* table = std::tmpfile();
        ASSERT_NE(table, nullptr);
        print_tables(table, run);
        std::rewind(table);
        char line[512];
        int rows = 0;
        while (std::fgets(line, sizeof line, table) != nullptr) {
            double size = 0;
            char unit[8];
            char latency[32];
            char peak[32];
            char peak_k[32];
            if (std::sscanf(line, "%lf %7s %31s %31s %31s", &size, unit, latency, peak, peak_k) !=
                    5 ||
                std::string(unit).find("iB") == std::string::npos)
                continue;
            ++rows;
            if (std::string(peak) != "-") {
                EXPECT_LE(std::stod(peak), std::stod(peak_k) * (1 + CONFIRM_TOLERANCE))
                    << name << ": " << line;
            }
        }
        std::fclose(table);
        EXPECT_EQ(rows, static_cast<int>(run.buffers.size())) << name;
    }
}

}  // namespace

// The machine's sum over CPUs measuring together follows one CPU's rule for its peak: where
// more than half the chain counts have no sum, the largest of the few left is no peak.
TEST(OneRule, MachinePeakOnlyWhereMostChainCountsHaveASum)
{
    struct Case {
        const char* what;
        std::vector<std::uint32_t> unconfirmed_on_second_cpu;
        double peak;
        std::uint32_t peak_k;
    };
    const Case cases[] = {
        {"every sum", {}, 32, 16},
        {"two of five missing", {2, 16}, 16, 8},
        {"three of five missing", {2, 4, 16}, -1, 0},
    };
    for (const Case& c : cases) {
        MapRun run;
        run.settings.cpus = {0, 1};
        run.settings.chains = {1, 2, 4, 8, 16};
        for (std::size_t slot = 0; slot < 2; ++slot) {
            Buffer buffer;
            buffer.size_bytes = 256 << 20;
            buffer.slot = slot;
            run.buffers.push_back(buffer);
            for (std::uint32_t k : run.settings.chains) {
                // 100 ns per step of every chain: K reads in flight.
                Cell cell;
                cell.buffer = slot;
                cell.k = k;
                cell.steps = 1000;
                cell.best_s = 1000 * 100e-9;
                cell.confirmed = slot == 0 || std::find(c.unconfirmed_on_second_cpu.begin(),
                                                        c.unconfirmed_on_second_cpu.end(),
                                                        k) == c.unconfirmed_on_second_cpu.end();
                run.cells.push_back(cell);
            }
        }
        const MachineSummary machine = summarise_machine(run, 0, 0);
        if (c.peak < 0)
            EXPECT_LT(machine.peak_reads_in_flight, 0) << c.what;
        else
            EXPECT_NEAR(machine.peak_reads_in_flight, c.peak, 1e-9) << c.what;
        EXPECT_EQ(machine.peak_k, c.peak_k) << c.what;
    }
}
