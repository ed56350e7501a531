/*
 * Derives the reported figures of a run from its cells' timed samples. Nothing is stored back:
 * each function computes its answer anew from what it is given, and -1 stands for a figure that
 * cannot be had. summarise_curve() walks the cells of one buffer and combines the per-cell figures
 * into a row.
 */
#include "measurement.h"

#include <algorithm>

bool is_complete(const MapRun& run)
{
    return run.stopped_by == "confirmed" || run.stopped_by == "time budget";
}

const char* kernel_name(Kernel kernel)
{
    return kernel == Kernel::bytes ? "bytes" : "chase";
}

const char* pages_name(PageSize pages)
{
    return pages == PageSize::large ? "2m" : "4k";
}

double median_of(std::vector<double> samples)
{
    if (samples.empty())
        return -1;
    // Sorts the by-value copy, so the caller's samples stay in the order taken. For 4, 1, 3, 2 the
    // middle index is 2 and the result (2 + 3) / 2 = 2.5.
    std::sort(samples.begin(), samples.end());
    const std::size_t middle = samples.size() / 2;
    return samples.size() % 2 == 1 ? samples[middle] : (samples[middle - 1] + samples[middle]) / 2;
}

int slow_samples(const Cell& cell)
{
    return static_cast<int>(
        std::count_if(cell.samples_s.begin(), cell.samples_s.end(),
                      [&cell](double s) { return s > cell.best_s * SLOW_FACTOR; }));
}

double ns_per_read(const MapRun& run, const Cell& cell)
{
    if (cell.best_s <= 0)
        return -1;
    const double steps = run.buffers[cell.buffer].steps;
    // With a best of 0.001 s, K = 4 and 2500 steps, 10000 reads give 100 ns each.
    return cell.best_s / (cell.k * steps) * 1e9;
}

double reads_in_flight(const MapRun& run, const Cell& cell)
{
    const auto one = std::find_if(run.cells.begin(), run.cells.end(), [&cell](const Cell& c) {
        return c.buffer == cell.buffer && c.k == 1;
    });
    if (one == run.cells.end() || one->best_s <= 0 || cell.best_s <= 0)
        return -1;
    // Comparing whole run times needs equal steps per chain in both cells. If K = 1 takes 1 ms and
    // K = 8 takes 2 ms, 8 x 1 / 2 = 4 reads overlap.
    return cell.k * one->best_s / cell.best_s;
}

bool slower_than_history(const MapRun& run, const Cell& cell)
{
    // Without a reference, or with an unmeasured cell's -1, this is false.
    return cell.reference_ns_per_read > 0 &&
           ns_per_read(run, cell) > cell.reference_ns_per_read * (1 + HISTORY_TOLERANCE);
}

bool is_settled(const MapRun& run, const Cell& cell)
{
    return cell.confirmed && !slower_than_history(run, cell);
}

CurveSummary summarise_curve(const MapRun& run, std::size_t buffer)
{
    CurveSummary summary;
    for (const Cell& cell : run.cells) {
        if (cell.buffer != buffer)
            continue;
        if (!cell.confirmed)
            summary.unconfirmed.push_back(cell.k);
        if (slower_than_history(run, cell))
            summary.slower_than_history.push_back(cell.k);
        if (cell.k == 1)
            summary.latency_ns = ns_per_read(run, cell);
        const double in_flight = reads_in_flight(run, cell);
        // The peak starts at -1, so a cell without a figure cannot win and best_s is above 0 in
        // the division below. On a tie the earlier cell stays.
        if (in_flight > summary.peak_reads_in_flight) {
            summary.peak_reads_in_flight = in_flight;
            summary.peak_k = cell.k;
            const double steps = run.buffers[buffer].steps;
            summary.bytes_per_s = cell.k * steps / cell.best_s * LINE_BYTES;
        }
    }
    return summary;
}
