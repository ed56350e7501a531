/*
 * Reduces samples in three stages: figures of one cell, a verdict on that cell within its run, and
 * summaries over a curve or over the CPUs. Both summaries go through judge_cell, which looks up
 * other cells of the run for the latency and the core's limit. Nothing is cached or changed, so
 * each call reads the run as it stands. Negative figures mean "none" throughout and must be tested
 * before they enter a sum or a ratio.
 */
#include "curves.h"

#include <algorithm>
#include <string_view>

#include "history.h"
#include "schedule.h"
#include "units.h"

// Takes a copy because it sorts. An even count averages the middle two: 4, 1, 3, 2 gives 2.5. No
// samples give -1.
double median_of(std::vector<double> samples)
{
    if (samples.empty())
        return -1;
    std::sort(samples.begin(), samples.end());
    const std::size_t middle = samples.size() / 2;
    return samples.size() % 2 == 1 ? samples[middle] : (samples[middle - 1] + samples[middle]) / 2;
}

double mean_of(const std::vector<double>& samples)
{
    if (samples.empty())
        return -1;
    double sum = 0;
    for (double sample : samples)
        sum += sample;
    return sum / static_cast<double>(samples.size());
}

int slow_samples(const Cell& cell)
{
    return static_cast<int>(
        std::count_if(cell.samples_s.begin(), cell.samples_s.end(),
                      [&cell](double s) { return s > cell.best_s * SLOW_FACTOR; }));
}

double ns_per_read(const Cell& cell)
{
    if (cell.best_s <= 0 || cell.steps == 0)
        return -1;
    // With K = 4, 5000 steps and a best of 0.002 s, 20000 reads take 100 ns each. The cast makes
    // the product a floating-point one, which cannot wrap.
    return cell.best_s / (static_cast<double>(cell.k) * cell.steps) * 1e9;
}

bool off_target(const Cell& cell)
{
    // Both bounds are exclusive: with 10 ms expected, 5 ms and 20 ms are still on target. A cell
    // without an expected time is never off target.
    return cell.expected_s > 0 && cell.best_s > 0 &&
           (cell.best_s > 2 * cell.expected_s || cell.best_s < cell.expected_s / 2);
}

namespace {

// The pointer leads into run.cells and holds only while that vector is unchanged; null means no
// such cell.
const Cell* find_cell(const MapRun& run, std::size_t buffer, std::size_t level, std::uint32_t k)
{
    const auto found = std::find_if(run.cells.begin(), run.cells.end(), [&](const Cell& c) {
        return c.buffer == buffer && c.level == level && c.k == k;
    });
    return found == run.cells.end() ? nullptr : &*found;
}

// The latency of the curve's K = 1 cell where that cell counts; negative otherwise.
double curve_latency_ns(const MapRun& run, std::size_t buffer, std::size_t level)
{
    // Tests the K = 1 cell directly: judge_cell calls this function, so asking it for a verdict
    // here would recurse without end.
    const Cell* one = find_cell(run, buffer, level, 1);
    if (one == nullptr || one->best_s <= 0 || !is_settled(*one))
        return -1;
    return ns_per_read(*one);
}

// The fastest time per read of K chains at the first cache level, on the same CPU and at the
// same load level; negative where unknown.
double first_level_ns_per_read(const MapRun& run, const Cell& like)
{
    const Buffer& like_buffer = run.buffers[like.buffer];
    double fastest = -1;
    for (const Cell& cell : run.cells) {
        const Buffer& buffer = run.buffers[cell.buffer];
        // A cell whose own buffer fits the first level is among the candidates, so the fastest one
        // there comes out as core limited.
        if (cell.k != like.k || cell.level != like.level || cell.best_s <= 0 ||
            buffer.kernel != like_buffer.kernel || buffer.pages != like_buffer.pages ||
            buffer.slot != like_buffer.slot || buffer.size_bytes > run.first_level_bytes)
            continue;
        if (fastest < 0 || ns_per_read(cell) < fastest)
            fastest = ns_per_read(cell);
    }
    return fastest;
}

}  // namespace

CellVerdict judge_cell(const MapRun& run, const Cell& cell)
{
    CellVerdict verdict;
    // Returns before the ratio below, which needs a positive time per read.
    if (cell.best_s <= 0) {
        verdict.flags.push_back("unmeasured");
        return verdict;
    }
    verdict.ns_per_read = ns_per_read(cell);
    if (!cell.confirmed)
        verdict.flags.push_back("unconfirmed");
    if (slower_than_history(cell))
        verdict.flags.push_back("slower_than_history");
    const double latency = curve_latency_ns(run, cell.buffer, cell.level);
    if (latency < 0) {
        verdict.flags.push_back("no_latency");
    } else {
        // A latency of 80 ns and 10 ns per read give 8 reads in flight. The K = 1 cell gives
        // exactly 1.
        verdict.reads_in_flight = latency / verdict.ns_per_read;
        if (verdict.reads_in_flight > cell.k * (1 + CONFIRM_TOLERANCE))
            verdict.flags.push_back("more_in_flight_than_chains");
    }
    // Must follow the last flag. Core limitation is no flag, so such a cell still counts.
    verdict.counts = verdict.flags.empty();
    const double core = first_level_ns_per_read(run, cell);
    verdict.core_limited = core > 0 && verdict.ns_per_read <= core * (1 + CORE_LIMIT_TOLERANCE);
    return verdict;
}

CurveSummary summarise_curve(const MapRun& run, std::size_t buffer, std::size_t level)
{
    CurveSummary summary;
    summary.latency_ns = curve_latency_ns(run, buffer, level);
    const Cell* peak = nullptr;
    std::size_t cells = 0;
    // Rates are pooled over the curve's cells, flagged ones included, so each sample weighs the
    // same however many its cell has.
    std::vector<double> load_rates;
    for (const Cell& cell : run.cells) {
        if (cell.buffer != buffer || cell.level != level)
            continue;
        ++cells;
        load_rates.insert(load_rates.end(), cell.sample_load_bytes_per_s.begin(),
                          cell.sample_load_bytes_per_s.end());
        const CellVerdict verdict = judge_cell(run, cell);
        // The string_view makes this compare text; two const char pointers would compare
        // addresses.
        const auto flagged = [&verdict](const char* flag) {
            return std::find(verdict.flags.begin(), verdict.flags.end(), std::string_view(flag)) !=
                   verdict.flags.end();
        };
        if (!verdict.counts)
            summary.flagged.push_back(cell.k);
        if (flagged("unconfirmed"))
            summary.unconfirmed.push_back(cell.k);
        if (flagged("slower_than_history"))
            summary.slower_than_history.push_back(cell.k);
        if (flagged("more_in_flight_than_chains"))
            summary.too_many_in_flight.push_back(cell.k);
        if (verdict.core_limited)
            summary.core_limited.push_back(cell.k);
        if (off_target(cell))
            summary.off_target.push_back(cell.k);
        // Strictly greater, so of equal peaks the first in run order stays.
        if (verdict.counts && verdict.reads_in_flight > summary.peak_reads_in_flight) {
            summary.peak_reads_in_flight = verdict.reads_in_flight;
            peak = &cell;
        }
    }
    summary.load_bytes_per_s = mean_of(load_rates);
    // With 9 cells, 4 flagged keep the peak and 5 drop it; exactly half keeps it. The latency,
    // load rate and lists are filled in either way.
    if (peak == nullptr || 2 * summary.flagged.size() > cells) {
        summary.peak_reads_in_flight = -1;
        return summary;
    }
    summary.peak_k = peak->k;
    // Reads in flight over latency is one over the time per read, so the latency cancels out and
    // one line per read time remains.
    summary.bytes_per_s = static_cast<double>(LINE_BYTES) / (ns_per_read(*peak) * 1e-9);
    return summary;
}

MachineSummary summarise_machine(const MapRun& run, std::size_t first_buffer, std::size_t level)
{
    MachineSummary summary;
    const std::size_t cpus = run.settings.cpus.size();
    std::size_t missing = 0;
    for (std::uint32_t k : run.settings.chains) {
        double total = 0;
        // Relies on the CPUs' buffers lying next to each other in slot order. A negative total
        // ends the loop, so a later CPU cannot add to it.
        for (std::size_t slot = 0; slot < cpus && total >= 0; ++slot) {
            const Cell* cell = find_cell(run, first_buffer + slot, level, k);
            const CellVerdict verdict = cell == nullptr ? CellVerdict{} : judge_cell(run, *cell);
            // One CPU that does not count voids the whole sum: 10 and 9 with a third missing give
            // -1, not 19, which would pass for a lower machine figure.
            total = verdict.counts ? total + verdict.reads_in_flight : -1;
        }
        summary.reads_in_flight.push_back(total);
        missing += total < 0;
        // A voided sum of -1 does not exceed the initial -1, so it can never become the peak.
        if (total > summary.peak_reads_in_flight) {
            summary.peak_reads_in_flight = total;
            summary.peak_k = k;
        }
    }
    // As for one CPU's curve: the largest of a few scattered sums is no peak.
    if (2 * missing > run.settings.chains.size()) {
        // Only the peak is withdrawn; the sums stay, one per entry of settings.chains.
        summary.peak_reads_in_flight = -1;
        summary.peak_k = 0;
    }
    return summary;
}
