// The run's summary, made once after the rounds: every cell's verdict and statistics, every
// buffer's curve and limit at each load level, the levels, the machine's sums and limits over
// CPUs together, each CPU's clock, the TLB map and the history's comparison. The table, the JSON,
// the CSV and the history are written from it; none of them summarises anything again.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "map_run.h"
#include "samples/statistics.h"
#include "verdict/clocks.h"
#include "verdict/curves.h"
#include "verdict/levels.h"
#include "verdict/limits.h"
#include "verdict/machine_map.h"
#include "verdict/tlb_reach.h"

// One cell's figures beside its samples; empty figures: none.
struct CellSummary {
    CellVerdict verdict;
    std::optional<double> median_s;
    Quartiles quartiles;
    int slow_samples = 0;
    bool unsteady = false;
    bool off_target = false;
    bool slower_than_history = false;
    std::optional<double> load_bytes_per_s;  // the load's mean rate over the cell's samples
};

// One buffer's curve at one load level, with its limit and the figures around it.
struct CurveFigures {
    CurveSummary curve;
    CurveLimit limit;
    std::string level_name;  // level_of_size(); empty between levels
    std::optional<double> latency_cycles;
    std::optional<double> one_chain_cycles;
    std::optional<double> streaming_ceiling_bytes_per_s;
};

// With --cpus: the machine's sums over the CPUs' buffers of one size, kernel and page size;
// where the CPUs share the size's level (cpus_share_level()), the machine's limit, which is
// every one of those CPUs' verdict too.
struct MachineFigures {
    std::size_t first_buffer = 0;
    std::size_t load_level = 0;
    MachineSummary machine;
    bool shared = false;
    CurveLimit limit;  // unknown where not shared
};

// The history's comparison: the cells with a reference, the recent runs behind them, and how
// this run stands against them.
struct HistoryComparison {
    int cells_with_reference = 0;
    int fewest_runs = 0;
    int most_runs = 0;
    int slower = 0;               // cells more than HISTORY_TOLERANCE slower than their reference
    std::optional<double> ratio;  // history_ratio()
};

struct RunSummary {
    std::vector<CellSummary> cells;    // one per run.cells
    std::vector<CurveFigures> curves;  // per buffer and load level (curve_of); none for --tlb
    std::vector<LevelSummary> levels;  // none for --tlb
    std::vector<MachineFigures> machines;
    std::vector<ClockSummary> clocks;  // per slot of settings.cpus, one at least
    // With --cpus whose clocks are alike (clocks_alike()): all their readings as one.
    std::optional<ClockSummary> clock_of_all;
    std::optional<double> first_cpu_clock_hz;  // clock_hz_at() of the first CPU without load
    std::vector<TlbSummary> tlb;               // per run.tlb.page_sizes
    HistoryComparison history;
    // The share of the pinned CPU's time that the hypervisor gave to others during the run;
    // none where the system does not count it.
    std::optional<double> steal_fraction;
    std::optional<double> timed_share;  // of the rounds' time, inside timed runs; none: no round
    MachineMapSummary machine_map;      // with --machine
};

RunSummary summarise_run(const MapRun& run);

// The curve of a buffer at a load level.
const CurveFigures& curve_of(const RunSummary& summary, const MapRun& run, std::size_t buffer,
                             std::size_t load_level);
