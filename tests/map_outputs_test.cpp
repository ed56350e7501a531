// What mlp-map writes of a run, held byte for byte: scripted runs (every walk, both kernels and
// page sizes, a load, CPUs together, a TLB map, a history) whose samples come from a model of a
// machine, written as the table, the JSON, the CSV and the history, against the files in
// tests/map_outputs/. A change to what a run writes shows here as a difference to look at;
// MAP_OUTPUTS_WRITE=1 in the environment writes the files anew.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "reports/console_table.h"
#include "reports/csv_report.h"
#include "reports/json_report.h"
#include "reports/tlb_table.h"
#include "run/buffers.h"
#include "run/timed_run.h"
#include "samples/statistics.h"
#include "tlb/tlb_grid.h"
#include "verdict/history.h"
#include "verdict/run_summary.h"

namespace {

// A machine of three cache levels and a memory: the time per dependent read at a size, and
// the reads in flight its core keeps.
double latency_ns(std::uint64_t size_bytes, PageSize pages)
{
    const double walk = pages == PageSize::small && size_bytes > (8u << 20) ? 1.25 : 1.0;
    if (size_bytes <= (48u << 10))
        return 1.0;
    if (size_bytes <= (1u << 20))
        return 3.4;
    if (size_bytes <= (32u << 20))
        return 11.0 * walk;
    return 120.0 * walk;
}

double most_in_flight(std::uint64_t size_bytes)
{
    return size_bytes <= (48u << 10) ? 4.0 : size_bytes <= (1u << 20) ? 18.0 : 36.0;
}

// The same small wobble on every build: a linear congruential generator from the seed.
double wobble(std::uint64_t& state)
{
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return 1.0 + static_cast<double>((state >> 33) % 1000) / 40000.0;
}

// A cell's samples: a chain walk of K chains, or a ceiling over the lines its steps touch.
void fill_samples(MapRun& run, Cell& cell, std::uint64_t& state, std::size_t samples)
{
    const Buffer& buffer = run.buffers[cell.buffer_index];
    const double lines = static_cast<double>(buffer.size_bytes) / 64.0;
    double run_s = 0;
    if (is_chains(cell.walk)) {
        cell.steps = 4096;
        const double in_flight = std::min<double>(cell.k, most_in_flight(buffer.size_bytes));
        const double slow = cell.walk == Walk::running ? 1.3 : 1.0;
        run_s = cell.steps * cell.k * latency_ns(buffer.size_bytes, buffer.pages) * 1e-9 /
                in_flight * slow * (1.0 + 0.15 * static_cast<double>(cell.load_level));
        if (buffer.kernel == Kernel::bytes)
            run_s *= 1.05;
    } else {
        cell.steps = static_cast<std::uint32_t>(std::min(lines, 65536.0));
        const double bytes_per_s = cell.walk == Walk::independent            ? 30e9
                                   : cell.walk == Walk::streaming            ? 40e9
                                   : cell.walk == Walk::prefetched_streaming ? 44e9
                                                                             : 20e9;
        run_s = cell.steps * 64.0 / bytes_per_s;
    }
    for (std::size_t i = 0; i < samples; ++i) {
        cell.samples_s.push_back(run_s * wobble(state));
        cell.sample_rounds.push_back(static_cast<int>(i));
        cell.sample_times_s.push_back(0.01 * static_cast<double>(i + 1));
        if (!run.settings.load_delays.empty() && cell.load_level > 0)
            cell.sample_load_bytes_per_s.push_back(100e9 / static_cast<double>(cell.load_level) *
                                                   wobble(state));
    }
    cell.expected_s = run_s;
    cell.checksum = cell.steps * 7 + cell.k;
    cell.confirmed = true;
    settle_figure(cell);
}

// The buffers and cells of the settings, as the run sets them up, each with its samples.
void script_cells(MapRun& run, std::size_t samples)
{
    const Settings& settings = run.settings;
    for (const PlannedBuffer& planned : plan_buffers(settings)) {
        for (std::size_t slot = 0; slot < settings.cpus.size(); ++slot) {
            Buffer buffer;
            buffer.kernel = planned.kernel;
            buffer.pages = planned.pages;
            buffer.size_bytes = planned.size_bytes;
            buffer.cpu_slot = slot;
            buffer.large_page_fraction = planned.pages == PageSize::large ? 0.97 : 0;
            buffer.replay_lines = replay_lines(planned.size_bytes, run.replay_bytes);
            buffer.vector_form = settings.vector_form;
            add_cells(run, planned, run.buffers.size());
            run.buffers.push_back(buffer);
        }
    }
    std::uint64_t state = settings.seed;
    for (Cell& cell : run.cells)
        fill_samples(run, cell, state, samples);
}

MapRun scripted_context()
{
    MapRun run;
    run.context.date = "2027-01-03T12:00:00Z";
    run.context.system = {"Linux", "6.1.0-test", "test-host"};
    run.context.processor = {"Test Processor 16-Core", 16, "KVM"};
    run.context.caches = {{1, "data", 48u << 10, 64, 1, {3}, "sysfs"},
                          {2, "unified", 1u << 20, 64, 2, {3, 11}, "sysfs"},
                          {3, "unified", 32u << 20, 64, 16, {}, "sysfs"}};
    for (int cpu = 0; cpu < 16; ++cpu)
        run.context.caches[2].shared_cpus.push_back(cpu);
    run.context.large_page_setting = "always [madvise] never";
    run.context.pinned_cpu = 3;
    run.context.load_before = {0.5, 10.0, 1000.0};
    run.context.load_after = {0.6, 10.1, 1012.0};
    run.first_level_bytes = 48u << 10;
    run.replay_bytes = 32u << 20;
    run.settings.kernels = {Kernel::chase, Kernel::bytes};
    run.settings.pages = {PageSize::small, PageSize::large};
    run.settings.cpus = {3};
    run.settings.vector_form = VectorForm::avx512;
    run.settings.widest_vector_form = VectorForm::avx512;
    run.settings.time_budget_s = 60;
    run.settings.available_bytes = 16ull << 30;
    run.rounds = 12;
    run.setup_s = 1.5;
    run.rounds_s = 20.25;
    run.timed_s = 14.125;
    run.stopped_by = StopReason::confirmed;
    return run;
}

void add_clock(MapRun& run)
{
    for (std::size_t slot = 0; slot < run.settings.cpus.size(); ++slot) {
        for (std::size_t level = 0; level < load_levels(run.settings); ++level) {
            for (double hz : {4.41e9, 4.43e9, 4.45e9, 4.44e9})
                run.clock.push_back({hz - 0.05e9 * static_cast<double>(level + slot), level, slot});
        }
    }
}

// Every walk on both kernels and page sizes, at a size in each level, with references from a
// history on some cells and a cell the rounds left unconfirmed.
MapRun default_run()
{
    MapRun run = scripted_context();
    run.settings.sizes = {16u << 10, 512u << 10, 8u << 20, 256u << 20};
    run.settings.chains = {1, 2, 4, 8, 16, 32, 64, 96, 128};
    run.settings.write_walks = {Walk::writes, Walk::nontemporal_writes, Walk::line_writes};
    run.settings.history_path = "/tmp/history.json";
    script_cells(run, 9);
    add_clock(run);
    for (std::size_t i = 0; i < run.cells.size(); i += 5) {
        run.cells[i].reference_ns_per_read =
            ns_per_read(run.cells[i]).value() * (i % 10 == 0 ? 0.9 : 1.0);
        run.cells[i].reference_runs = 3;
    }
    run.cells[7].confirmed = false;
    return run;
}

// A background load of reads at two levels, measured at one size beyond the caches.
MapRun loaded_run()
{
    MapRun run = scripted_context();
    run.settings.kernels = {Kernel::chase};
    run.settings.pages = {PageSize::large};
    run.settings.sizes = {1u << 30};
    run.settings.chains = {1, 4, 16, 64};
    run.settings.load_kind = LoadKind::read;
    run.settings.load_delays = {NO_LOAD, 0, 100};
    run.settings.load_cpus = {4, 5, 6, 7};
    run.settings.load_buffer_bytes = 256u << 20;
    run.stopped_by = StopReason::time_budget;
    script_cells(run, 7);
    add_clock(run);
    return run;
}

// Two CPUs measuring together, the run stopped by an interrupt.
MapRun together_run()
{
    MapRun run = scripted_context();
    run.settings.kernels = {Kernel::chase};
    run.settings.pages = {PageSize::small};
    run.settings.sizes = {512u << 10, 256u << 20};
    run.settings.chains = {1, 2, 8, 32};
    run.settings.cpus = {2, 9};
    run.settings.cpus_asked = true;
    // CPU 2's caches: its own first level, a second level beside its sibling's.
    run.context.caches[0].shared_cpus = {2};
    run.context.caches[1].shared_cpus = {2, 10};
    run.stopped_by = StopReason::interrupt;
    script_cells(run, 5);
    add_clock(run);
    return run;
}

// A TLB map of 4 KiB pages over a grid to 4096 pages: a first TLB of 64 entries and a second
// of 2048, the packed controls on 2 MiB pages, the walks' chain counts at the last point.
MapRun tlb_run()
{
    MapRun run = scripted_context();
    run.settings.kernels = {Kernel::chase};
    run.settings.pages = {PageSize::small};
    run.settings.chains = {1, 2, 4, 8, 16};
    run.settings.tlb = true;
    run.tlb.chains = run.settings.chains;
    run.tlb.packed_pages = PageSize::large;
    run.tlb.reported = {"cpuid leaf 0x80000006",
                        {{1, PageSize::small, 64, 0}, {2, PageSize::small, 2048, 8}}};
    const std::vector<std::uint64_t> grid = tlb_grid(4096);
    std::vector<std::size_t> packed;
    const auto add_buffer = [&](PageSize pages, std::uint64_t span_bytes) {
        Buffer buffer;
        buffer.pages = pages;
        buffer.size_bytes = span_bytes;
        run.buffers.push_back(buffer);
        return run.buffers.size() - 1;
    };
    for (std::uint64_t pages : grid)
        packed.push_back(add_buffer(PageSize::large, packed_span_bytes(pages)));
    TlbPageSize page_size;
    page_size.large_page_fraction = 0;
    for (std::size_t point = 0; point < grid.size(); ++point)
        page_size.points.push_back(
            {grid[point], add_buffer(PageSize::small, grid[point] * 4096), packed[point]});
    page_size.walks_point = grid.size() - 1;
    run.tlb.page_sizes.push_back(page_size);
    std::uint64_t state = 7;
    const auto add_cell = [&](std::size_t buffer, std::uint32_t k, double ns) {
        Cell cell;
        cell.buffer_index = buffer;
        cell.k = k;
        cell.steps = 2048;
        for (int i = 0; i < 5; ++i) {
            cell.samples_s.push_back(cell.steps * ns * 1e-9 * wobble(state));
            cell.sample_rounds.push_back(i);
            cell.sample_times_s.push_back(0.01 * (i + 1));
        }
        cell.confirmed = true;
        settle_figure(cell);
        run.cells.push_back(cell);
    };
    for (const TlbPoint& point : page_size.points) {
        const double packed_ns = point.pages <= 256 ? 1.0 : 3.4;
        const double translation_ns = point.pages <= 64 ? 0 : point.pages <= 2048 ? 1.6 : 9.0;
        add_cell(point.packed_buffer, 1, packed_ns);
        add_cell(point.spread_buffer, 1, packed_ns + translation_ns);
    }
    const TlbPoint& walks = page_size.points.back();
    for (std::uint32_t k : run.tlb.chains) {
        if (k > 1) {
            add_cell(walks.spread_buffer, k, 12.4 / std::min<double>(k, 6.0) * k);
            add_cell(walks.packed_buffer, k, 3.4 / std::min<double>(k, 12.0) * k);
        }
    }
    add_clock(run);
    return run;
}

std::string table_of(const MapRun& run, const RunSummary& summary)
{
    std::FILE* out = std::tmpfile();
    if (run.settings.tlb)
        print_tlb_tables(out, run, summary);
    else
        print_tables(out, run, summary);
    print_run_end(out, run, summary);
    std::string text(static_cast<std::size_t>(std::ftell(out)), '\0');
    std::rewind(out);
    const std::size_t read = std::fread(text.data(), 1, text.size(), out);
    std::fclose(out);
    text.resize(read);
    return text;
}

// The compiler that built the program is the one thing a document says of the build.
std::string without_compiler(const std::string& text)
{
    return std::regex_replace(text, std::regex("\"compiler\": \"[^\"]*\""), "\"compiler\": \"\"");
}

std::string history_of(const MapRun& run)
{
    std::vector<CellHistory> cells;
    record_figures(cells, run);
    return history_json(cells);
}

void hold(const std::string& name, const std::string& written)
{
    const std::string path = std::string(MAP_OUTPUTS) + "/" + name;
    if (std::getenv("MAP_OUTPUTS_WRITE") != nullptr) {
        std::ofstream(path, std::ios::binary) << written;
        return;
    }
    std::ifstream file(path, std::ios::binary);
    ASSERT_TRUE(file) << path;
    std::stringstream held;
    held << file.rdbuf();
    EXPECT_EQ(written, held.str()) << name << " differs from what was written before";
}

struct Scripted {
    const char* name;
    MapRun (*run)();
};

class Outputs : public testing::TestWithParam<Scripted> {};

TEST_P(Outputs, AreWhatTheyWere)
{
#if !defined(__x86_64__) || !defined(__linux__)
    GTEST_SKIP() << "the held files are x86-64 Linux's: other builds may round the last digit";
#endif
    const MapRun run = GetParam().run();
    const std::string name = GetParam().name;
    const RunSummary summary = summarise_run(run);
    hold(name + ".txt", table_of(run, summary));
    hold(name + ".json", without_compiler(run_json(run, summary)));
    hold(name + ".csv", run_csv(run, summary));
    hold(name + "-history.json", without_compiler(history_of(run)));
}

INSTANTIATE_TEST_SUITE_P(ScriptedRuns, Outputs,
                         testing::Values(Scripted{"default", default_run},
                                         Scripted{"loaded", loaded_run},
                                         Scripted{"together", together_run},
                                         Scripted{"tlb", tlb_run}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
