// The plain data of one mlp-map run: what was asked, what each buffer is, and what each cell
// (kernel x pages x size x chain count) measured.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "kernels.h"
#include "system.h"

struct Settings {
    std::vector<std::uint64_t> sizes;  // bytes, increasing
    std::vector<PageSize> pages;
    bool pages_asked = false;  // --pages given: 2 MiB pages that cannot be had are an error
    std::vector<Kernel> kernels;
    std::vector<std::uint32_t> chains;  // increasing
    std::uint32_t steps = 0;            // 0: calibrated per buffer
    double time_budget_s = 0;           // 0: default_time_budget() of the cells
    int cpu = -1;                       // -1: the CPU the run starts on
    std::uint64_t seed = 1;
    std::string json_path;
    std::string csv_path;
    std::string history_path;    // empty: no history kept (--no-history)
    bool history_asked = false;  // --history given: a history that cannot be used is an error
};

// The rule that ends the schedule: a cell's best time is confirmed when CONFIRM_SAMPLES of
// its samples, the best among them, lie within CONFIRM_TOLERANCE of it. The rounds go on
// until every cell is confirmed (and not slower than the history below), but for at least
// MIN_ROUNDS rounds and MIN_SCHEDULE_S seconds (or the whole budget if shorter): a neighbour that
// slows a shared cache for 20 to 40 s must not make a whole run's samples alike and so confirm a
// slow best. A sample more than SLOW_FACTOR times the best counts as slow: the machine was
// disturbed while it was taken.
inline constexpr int CONFIRM_SAMPLES = 3;
inline constexpr double CONFIRM_TOLERANCE = 0.03;
inline constexpr int MIN_ROUNDS = 3;
inline constexpr double MIN_SCHEDULE_S = 45;
inline constexpr double SLOW_FACTOR = 1.2;
// A single run cannot see a disturbance that lasts all of it: a neighbour that holds part of a
// shared cache for minutes makes every sample of a cell agree at the slow level. Earlier runs
// on the same machine can: a cell whose best time per read lies more than HISTORY_TOLERANCE
// above the best that earlier runs measured for it is flagged, and the rounds go on for it
// until the budget runs out. Above CONFIRM_TOLERANCE, since a new buffer lands on other
// physical pages and so moves a cell's best by a few per cent from run to run.
inline constexpr double HISTORY_TOLERANCE = 0.05;

// The default budget grows with the number of cells: under 60 s for one size with its 64
// chain counts on both page sizes, at most 120 s for the default map, whose setup takes some
// 30 s more.
inline double default_time_budget(std::size_t cells)
{
    const double budget = MIN_SCHEDULE_S + 0.1 * static_cast<double>(cells);
    return budget < 120 ? budget : 120;
}

// One buffer: a size, a page size and the kernel whose contents it holds.
struct Buffer {
    Kernel kernel = Kernel::chase;
    PageSize pages = PageSize::small;
    std::uint64_t size_bytes = 0;
    std::uint32_t steps = 0;
    double large_page_fraction = -1;  // negative: not known
    Allocation memory;
    std::vector<std::vector<std::uint64_t>> chase_starts;  // per chain count, chase only
};

struct Cell {
    std::size_t buffer = 0;  // index into the run's buffers
    std::uint32_t k = 0;
    std::vector<double> samples_s;  // in the order taken
    double best_s = 0;              // 0: no sample yet
    std::uint64_t checksum = 0;
    bool confirmed = false;
    double reference_ns_per_read = -1;  // the best of earlier runs on this machine; -1: none
};

struct Context {
    std::string date;
    SystemRelease system;
    Processor processor;
    std::vector<CacheLevel> caches;
    std::string large_page_setting;
    int pinned_cpu = -1;
    LoadReading load_before;
    LoadReading load_after;
};

struct MapRun {
    Settings settings;
    Context context;
    std::vector<Buffer> buffers;
    std::vector<Cell> cells;
    int rounds = 0;
    double setup_s = 0;      // allocation, contents and calibration of every buffer
    double rounds_s = 0;     // the schedule
    std::string stopped_by;  // "confirmed", "time budget", "interrupt", "allocation failure"
};

// Whether the schedule ran to its end: every cell confirmed or the time budget spent.
bool is_complete(const MapRun& run);

const char* kernel_name(Kernel kernel);
const char* pages_name(PageSize pages);

double median_of(std::vector<double> samples);
// Samples more than SLOW_FACTOR times the best.
int slow_samples(const Cell& cell);

// Time per dependent read, best / (K x steps), in ns; and reads in flight, K x t(1) / t(K)
// with t(1) the same buffer's K = 1 best. Negative where they cannot be had.
double ns_per_read(const MapRun& run, const Cell& cell);
double reads_in_flight(const MapRun& run, const Cell& cell);

// Whether the cell's best lies more than HISTORY_TOLERANCE above its reference.
bool slower_than_history(const MapRun& run, const Cell& cell);
// Confirmed and not slower than earlier runs: the rounds need not visit the cell again.
bool is_settled(const MapRun& run, const Cell& cell);

// One buffer's curve read as one row of the table: latency of one read (K = 1), the peak of
// the reads in flight and its K, and by Little's law the bytes per second that the peak's
// reads move in whole lines.
inline constexpr double LINE_BYTES = 64;
struct CurveSummary {
    double latency_ns = -1;
    double peak_reads_in_flight = -1;
    std::uint32_t peak_k = 0;
    double bytes_per_s = -1;
    std::vector<std::uint32_t> unconfirmed;          // chain counts
    std::vector<std::uint32_t> slower_than_history;  // chain counts
};
CurveSummary summarise_curve(const MapRun& run, std::size_t buffer);
