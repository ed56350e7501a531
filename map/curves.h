// What a run's samples say: a cell's figures, and by one rule which cells count and what
// each buffer's curve is. The table, the documents and mlp-report all read them from here.
#pragma once

#include <cstdint>
#include <vector>

#include "map_run.h"

// A cell whose time per read is within this of the same K's at the first cache level is
// limited by the core (its registers, its load ports), not by the memory.
inline constexpr double CORE_LIMIT_TOLERANCE = 0.05;

double median_of(std::vector<double> samples);
// The mean; negative for none. A load's rate over a curve is the mean of its samples' rates:
// a load thread that a busy CPU holds back for a while still counts what it did.
double mean_of(const std::vector<double>& samples);
// Samples more than SLOW_FACTOR times the best.
int slow_samples(const Cell& cell);

// Time per dependent read, best / (K x steps), in ns; negative before the first sample.
double ns_per_read(const Cell& cell);

// Whether the cell's best run took less than half or more than twice what its calibration
// expected: a disturbance of the probes or a change of the machine's level put it off its
// mark. The samples are still the steady state; only their length is not the one chosen.
bool off_target(const Cell& cell);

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
struct CurveSummary {
    double latency_ns = -1;
    double peak_reads_in_flight = -1;
    std::uint32_t peak_k = 0;
    double bytes_per_s = -1;
    double load_bytes_per_s = -1;            // the background load's mean rate; none: -1
    std::vector<std::uint32_t> flagged;      // chain counts that do not count
    std::vector<std::uint32_t> unconfirmed;  // chain counts
    std::vector<std::uint32_t> slower_than_history;
    std::vector<std::uint32_t> too_many_in_flight;
    std::vector<std::uint32_t> core_limited;
    std::vector<std::uint32_t> off_target;
};
CellVerdict judge_cell(const MapRun& run, const Cell& cell);
// The curve of one buffer at one load level.
CurveSummary summarise_curve(const MapRun& run, std::size_t buffer, std::size_t level);

// With --cpus: the machine's reads in flight at each chain count per CPU, the sum over the
// CPUs' buffers first_buffer ... first_buffer + CPUs - 1 (one size, kernel and page size),
// negative where a CPU's cell does not count; and its peak, none (negative, K 0) where more
// than half the sums are missing.
struct MachineSummary {
    std::vector<double> reads_in_flight;  // per settings.chains
    double peak_reads_in_flight = -1;
    std::uint32_t peak_k = 0;
};
MachineSummary summarise_machine(const MapRun& run, std::size_t first_buffer, std::size_t level);
