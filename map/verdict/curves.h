// What a run's samples say: a cell's figures, and by one rule which cells count and what
// each buffer's curve is. The table, the documents and mlp-report all read them from here.
//
// K chains that each wait L ns for every read keep K reads in flight and read one every L / K
// ns. Where L is the same at every K, reads in flight at K are L(1) / t(K), with t(K) the time
// per read. On a shared machine it is not: beyond the second cache level a chain among others
// often reads faster than a chain alone (other tenants evict a slow walk's lines and page-table
// entries between its visits), and L(1) / t(K) then passes K. So the curve's latency is the
// least per-chain latency K x t(K) over its chain counts, with its K, and reads in flight at K
// are that latency over t(K): never more than K, and by Little's law the latency times the
// reads per second. One chain's own latency is kept beside it, and said where it is slower.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "map_run.h"
#include "samples/statistics.h"

// A cell whose time per read is within this of the same K's at the first cache level is
// limited by the core (its registers, its load ports), not by the memory.
inline constexpr double CORE_LIMIT_TOLERANCE = 0.05;
// The knee: the fewest chains that reach this share of the peak's reads in flight (and so of
// its reads per second).
inline constexpr double KNEE_SHARE = 0.9;
// A curve still rises where its peak stands at its largest chain count that counts, with more
// reads in flight than the count before by more than this: beyond the spread of confirmed cells,
// so that a level curve whose largest K happens to lead is not flagged.
inline constexpr double STILL_RISING_GAIN = 0.03;
// One chain alone is said to read slower where its latency passes the curve's by more than this.
inline constexpr double LONE_CHAIN_TOLERANCE = 0.10;
// A running walk's time per read is said beside the warm one where they differ by more than
// this: beyond the machine's spread from run to run.
inline constexpr double RUNNING_TOLERANCE = 0.10;

// A cell's figure is off its calibration's mark where it took more than this many times what
// the calibration expected, or less than its inverse.
inline constexpr double OFF_TARGET_FACTOR = 2;
// A curve (or a machine's sums) with more than this share of its chain counts not counting
// gives no peak: the largest of a few scattered cells is no peak.
inline constexpr double MOST_MISSING_SHARE = 0.5;

// Whether the cell's figure took less than half or more than twice what its calibration
// expected: a disturbance of the probes or a change of the machine's level put it off its
// mark. The samples are still the steady state; only their length is not the one chosen.
bool off_target(const Cell& cell);

// What one cell adds to its buffer's curve: it counts when measured and confirmed (its flags
// say why not). Reads in flight only for a warm cell that counts, in a curve with a latency.
struct CellVerdict {
    std::optional<double> ns_per_read;
    std::optional<double> loaded_latency_ns;
    std::optional<double> reads_in_flight;
    bool counts = false;
    bool core_limited = false;
    std::vector<const char*> flags;  // "unmeasured", "unconfirmed"
};

// The ceilings of a buffer (map_run.h), each in bytes a second, 64 a line: a curve's where its
// cell counts, a level's the median of its sizes'; each none where it has none.
struct CeilingRates {
    std::optional<double> independent_bytes_per_s;
    std::optional<double> streaming_bytes_per_s;  // with the hardware's prefetchers alone
    // Each line also prefetched by the reads.
    std::optional<double> prefetched_streaming_bytes_per_s;
    std::optional<double> writes_bytes_per_s;
    std::optional<double> nontemporal_writes_bytes_per_s;
    std::optional<double> line_writes_bytes_per_s;
};

// Every ceiling walk, reads first, in the reports' order, and where each one's rate is kept.
inline constexpr Walk CEILINGS[] = {Walk::independent,          Walk::streaming,
                                    Walk::prefetched_streaming, Walk::writes,
                                    Walk::nontemporal_writes,   Walk::line_writes};
std::optional<double> CeilingRates::*rate_of(Walk ceiling);

// The streaming ceiling: the faster of the two forms of streaming reads; none where neither
// has a rate.
std::optional<double> streaming_ceiling(const CeilingRates& rates);

// One buffer's curve at one CPU and load level, read as one row of the table. Empty figures
// (and K 0) are none. A curve with more than half its cells not counting gives no
// peak: the largest of a few scattered cells is no peak.
struct CurveSummary : CeilingRates {
    std::optional<double> latency_ns;  // the least per-chain latency of the cells that count
    std::uint32_t latency_k = 0;
    std::optional<double> one_chain_ns;  // K = 1 warm, where it counts
    std::optional<double> running_ns;    // K = 1 running, where measured and it counts
    bool running_differs = false;
    bool lone_chain_slower = false;
    std::optional<double> peak_reads_in_flight;
    std::uint32_t peak_k = 0;
    std::uint32_t knee_k = 0;
    bool still_rising = false;  // the peak at the largest K: where the parallelism ends is not seen
    std::optional<double> bytes_per_s;       // the peak's reads per second in whole lines
    std::optional<double> independent_ns;    // the independent reads' time per line
    std::optional<double> load_bytes_per_s;  // the background load's mean rate
    std::vector<std::uint32_t> flagged;      // chain counts that do not count
    std::vector<std::uint32_t> unconfirmed;  // chain counts
    std::vector<std::uint32_t> slower_than_history;
    std::vector<std::uint32_t> two_states;
    std::vector<std::uint32_t> unsteady;
    std::vector<std::uint32_t> core_limited;
    std::vector<std::uint32_t> off_target;
};
CellVerdict judge_cell(const MapRun& run, const Cell& cell);
CurveSummary summarise_curve(const MapRun& run, std::size_t buffer, std::size_t level);

// With --cpus: the machine's figures over the CPUs' buffers first_buffer ... first_buffer +
// CPUs - 1 (one size, kernel and page size). Each CPU's timed runs lie wholly among the
// others' (run/timed_run.h), so the sums of their rates are what the machine does over one
// interval:
// - reads in flight at each chain count per CPU, the sum over the CPUs, none where a CPU's
//   cell does not count; the peak, none (and K 0) where more than half the sums are missing;
// - bytes_per_s: the peak's reads a second in whole lines, the sum of the CPUs' at its K;
// - each ceiling: the sum of the CPUs' rates, none where a CPU's does not count;
// - core_paced: every CPU's cell at the peak's K reads at its first level's pace.
struct MachineSummary : CeilingRates {
    std::vector<std::optional<double>> reads_in_flight;  // per settings.chains
    std::optional<double> peak_reads_in_flight;
    std::uint32_t peak_k = 0;
    std::optional<double> bytes_per_s;
    bool core_paced = false;
};
// From every buffer's curve at every load level, curves[buffer * load_levels + level].
MachineSummary summarise_machine(const MapRun& run, std::size_t first_buffer, std::size_t level,
                                 const std::vector<CurveSummary>& curves);
