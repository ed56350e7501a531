// The plain data of one mlp-map run: what was asked, what each buffer is, and what each cell
// (kernel x pages x size x chain count) measured.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "kernels.h"
#include "system.h"

// A timed run of a calibrated cell takes about this long: long enough for the clock to vanish
// in it, short enough that many samples of every cell fit between two disturbances.
inline constexpr double DEFAULT_SAMPLE_S = 0.001;

struct Settings {
    std::vector<std::uint64_t> sizes;  // bytes, increasing
    std::vector<PageSize> pages;
    bool pages_asked = false;  // --pages given: 2 MiB pages that cannot be had are an error
    std::vector<Kernel> kernels;
    std::vector<std::uint32_t> chains;   // increasing
    std::uint32_t steps = 0;             // 0: calibrated per cell
    double sample_s = DEFAULT_SAMPLE_S;  // the length a calibrated timed run aims at
    double time_budget_s = 0;            // 0: default_time_budget() of the cells
    int cpu = -1;                        // -1: the CPU the run starts on
    std::uint64_t seed = 1;
    std::string json_path;
    std::string csv_path;
    std::string history_path;    // empty: no history kept (--no-history)
    bool history_asked = false;  // --history given: a history that cannot be used is an error
    bool dry_run = false;        // --dry-run: say what the run would do, and do nothing
};

// Each round visits a cell for SAMPLES_PER_VISIT timed runs in a row, after what comes before
// them (timed_run.h). A cell's best time is the lowest that samples of CONFIRM_SAMPLES rounds
// repeat within CONFIRM_TOLERANCE, and is then confirmed (settle_best() in schedule.h): the
// runs of one visit share one moment of the machine and confirm nothing. The rounds go on
// until every cell is confirmed (and not slower than the history below) and has MIN_SAMPLES
// samples, but for at least MIN_ROUNDS rounds and MIN_SCHEDULE_S seconds (or the whole budget
// if shorter): a neighbour that slows a shared cache for 20 to 40 s must not make a whole
// run's samples alike and so confirm a slow best. A settled cell with its MIN_SAMPLES is
// visited every SETTLED_EVERY rounds only, so that the budget goes to the cells still open. A
// sample more than SLOW_FACTOR times the best counts as slow: the machine was disturbed while
// it was taken.
inline constexpr int SAMPLES_PER_VISIT = 3;
inline constexpr int CONFIRM_SAMPLES = 3;
inline constexpr double CONFIRM_TOLERANCE = 0.03;
inline constexpr int MIN_ROUNDS = 3;
inline constexpr std::size_t MIN_SAMPLES = 60;
inline constexpr int SETTLED_EVERY = 4;
inline constexpr double MIN_SCHEDULE_S = 45;
inline constexpr double SLOW_FACTOR = 1.2;
// A single run cannot see a disturbance that lasts all of it: a neighbour that holds part of a
// shared cache for minutes makes every sample of a cell agree at the slow level. Earlier runs
// on the same machine can: a cell whose best time per read lies more than HISTORY_TOLERANCE
// above the best that earlier runs measured for it is flagged, and the rounds go on for it
// until the budget runs out. Above CONFIRM_TOLERANCE, since a new buffer lands on other
// physical pages and so moves a cell's best by a few per cent from run to run.
inline constexpr double HISTORY_TOLERANCE = 0.05;
// A cell whose time per read is within this of the same K's at the first cache level is
// limited by the core (its registers, its load ports), not by the memory.
inline constexpr double CORE_LIMIT_TOLERANCE = 0.05;

// The default budget grows with the number of cells: under 60 s for one size with its 64
// chain counts on both page sizes, at most 120 s for the default map.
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
    double large_page_fraction = -1;  // negative: not known
    Allocation memory;
    std::vector<std::uint32_t> cycle;  // chase only: the line numbers in the cycle's order
    std::uint64_t replay_lines = 0;    // chase only: see replay_last_walk() in timed_run.h
    // Chase only: the steps that the buffer's walk has gone on, modulo the cycle's length.
    // Every cell's chain j of K stands 1/K x j of the cycle ahead of it, so each run goes on
    // from where the last run of any cell left the walk, and the lines that other cells'
    // chains walked last lie behind their own starts, not ahead of this run's chains.
    std::uint64_t walked = 0;
};

// One timed run taken to choose a cell's steps.
struct Probe {
    std::uint32_t steps = 0;
    double seconds = 0;
};

struct Cell {
    std::size_t buffer = 0;  // index into the run's buffers
    std::uint32_t k = 0;
    std::uint32_t steps = 0;        // per chain, in every timed run of the cell
    std::vector<Probe> probes;      // the calibration's runs; empty with --steps
    double expected_s = 0;          // a run's length at the probes' fastest rate; 0: not calibrated
    std::vector<double> samples_s;  // in the order taken
    std::vector<int> sample_rounds;      // the round of each sample, from 0
    std::vector<double> sample_times_s;  // when each sample began, from the rounds' start
    double best_s = 0;                   // the cell's figure (settle_best()); 0: no sample yet
    double fastest_s = 0;                // the fastest sample
    std::uint64_t checksum = 0;
    bool confirmed = false;
    double reference_ns_per_read = -1;   // the best of earlier runs on this machine; -1: none
    int reference_runs = 0;              // how many earlier runs stand behind the reference
    std::vector<std::uint64_t> offsets;  // chase only: the K chains' byte offsets, reused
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
    // The sizes up to the first cache level, whose times per read tell what the core alone
    // allows; 0: no such level known.
    std::uint64_t first_level_bytes = 0;
    std::uint64_t replay_bytes = 0;  // the deepest replay of a chase buffer
    int rounds = 0;
    double setup_s = 0;      // allocation, contents and calibration of every buffer
    double rounds_s = 0;     // the schedule
    double timed_s = 0;      // of which inside timed runs
    std::string stopped_by;  // "confirmed", "time budget", "interrupt", "allocation failure"
};

// Whether the schedule ran to its end: every cell confirmed or the time budget spent.
bool is_complete(const MapRun& run);

const char* kernel_name(Kernel kernel);
const char* pages_name(PageSize pages);

double median_of(std::vector<double> samples);
// Samples more than SLOW_FACTOR times the best.
int slow_samples(const Cell& cell);

// Time per dependent read, best / (K x steps), in ns; negative before the first sample.
double ns_per_read(const Cell& cell);

// Whether the cell's best run took less than half or more than twice what its calibration
// expected: a disturbance of the probes or a change of the machine's level put it off its
// mark. The samples are still the steady state; only their length is not the one chosen.
bool off_target(const Cell& cell);

// Whether the cell's best lies more than HISTORY_TOLERANCE above its reference.
bool slower_than_history(const Cell& cell);
// Confirmed and not slower than earlier runs: the rounds need not visit the cell often.
bool is_settled(const Cell& cell);

// What one cell adds to its buffer's curve, by the one rule that the table, the document's
// curves and mlp-report share: a cell counts when it is measured, confirmed, not slower than
// earlier runs and has no more reads in flight than chains (beyond CONFIRM_TOLERANCE); reads
// in flight are the buffer's latency over the cell's time per read, and there is a latency
// only where the buffer's K = 1 cell counts.
struct CellVerdict {
    double ns_per_read = -1;
    double reads_in_flight = -1;  // negative: none
    bool counts = false;
    bool core_limited = false;
    std::vector<const char*> flags;  // "unmeasured", "unconfirmed", "slower_than_history",
                                     // "no_latency", "more_in_flight_than_chains"
};

// One buffer's curve read as one row of the table: latency of one read (K = 1), the peak of
// the reads in flight and its K, and by Little's law the bytes per second that the peak's
// reads move in whole lines. Negative figures (and K 0) are none. A buffer with more than half
// its cells not counting gives no peak: the largest of a few scattered cells is no peak.
inline constexpr double LINE_BYTES = 64;
struct CurveSummary {
    double latency_ns = -1;
    double peak_reads_in_flight = -1;
    std::uint32_t peak_k = 0;
    double bytes_per_s = -1;
    std::vector<std::uint32_t> flagged;      // chain counts that do not count
    std::vector<std::uint32_t> unconfirmed;  // chain counts
    std::vector<std::uint32_t> slower_than_history;
    std::vector<std::uint32_t> too_many_in_flight;
    std::vector<std::uint32_t> core_limited;
    std::vector<std::uint32_t> off_target;
};
CellVerdict judge_cell(const MapRun& run, const Cell& cell);
CurveSummary summarise_curve(const MapRun& run, std::size_t buffer);
