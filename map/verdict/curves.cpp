#include "verdict/curves.h"

#include <algorithm>
#include <cmath>

#include "samples/statistics.h"
#include "units.h"
#include "verdict/history.h"

bool off_target(const Cell& cell)
{
    return cell.expected_s > 0 && cell.time_s > 0 &&
           (cell.time_s > OFF_TARGET_FACTOR * cell.expected_s ||
            cell.time_s < cell.expected_s / OFF_TARGET_FACTOR);
}

namespace {

bool counts(const Cell& cell)
{
    return cell.time_s > 0 && cell.confirmed;
}

bool in_curve(const Cell& cell, std::size_t buffer, std::size_t level)
{
    return cell.buffer_index == buffer && cell.load_level == level && cell.walk == Walk::warm;
}

const Cell* find_cell(const MapRun& run, std::size_t buffer, std::size_t level, std::uint32_t k,
                      Walk walk = Walk::warm)
{
    const auto found = std::find_if(run.cells.begin(), run.cells.end(), [&](const Cell& c) {
        return c.buffer_index == buffer && c.load_level == level && c.k == k && c.walk == walk;
    });
    return found == run.cells.end() ? nullptr : &*found;
}

// The least per-chain latency of the curve's cells that count, and the cell that has it
// (the fewest chains on a tie); null where none counts.
const Cell* least_latency_cell(const MapRun& run, std::size_t buffer, std::size_t level)
{
    const Cell* least = nullptr;
    for (const Cell& cell : run.cells) {
        if (in_curve(cell, buffer, level) && counts(cell) &&
            (least == nullptr || loaded_latency_ns(cell) < loaded_latency_ns(*least)))
            least = &cell;
    }
    return least;
}

// The fastest time per read of K chains at the first cache level, on the same CPU and at the
// same load level; none where unknown.
std::optional<double> first_level_ns_per_read(const MapRun& run, const Cell& like)
{
    const Buffer& like_buffer = run.buffers[like.buffer_index];
    std::optional<double> fastest;
    for (const Cell& cell : run.cells) {
        const Buffer& buffer = run.buffers[cell.buffer_index];
        if (cell.k != like.k || cell.load_level != like.load_level || cell.walk != like.walk ||
            cell.time_s <= 0 || buffer.kernel != like_buffer.kernel ||
            buffer.pages != like_buffer.pages || buffer.cpu_slot != like_buffer.cpu_slot ||
            buffer.size_bytes > run.first_level_bytes)
            continue;
        if (!fastest || ns_per_read(cell) < fastest)
            fastest = ns_per_read(cell);
    }
    return fastest;
}

// The running walk's figure beside the warm one's, where both count.
void add_running(const MapRun& run, std::size_t buffer, std::size_t level, CurveSummary& summary)
{
    const Cell* running = find_cell(run, buffer, level, 1, Walk::running);
    if (running == nullptr || !counts(*running))
        return;
    summary.running_ns = ns_per_read(*running);
    summary.running_differs =
        summary.one_chain_ns > 0 && summary.running_ns &&
        std::abs(*summary.running_ns / *summary.one_chain_ns - 1) > RUNNING_TOLERANCE;
}

}  // namespace

std::optional<double> CeilingRates::*rate_of(Walk ceiling)
{
    switch (ceiling) {
        case Walk::streaming:
            return &CeilingRates::streaming_bytes_per_s;
        case Walk::prefetched_streaming:
            return &CeilingRates::prefetched_streaming_bytes_per_s;
        case Walk::writes:
            return &CeilingRates::writes_bytes_per_s;
        case Walk::nontemporal_writes:
            return &CeilingRates::nontemporal_writes_bytes_per_s;
        case Walk::line_writes:
            return &CeilingRates::line_writes_bytes_per_s;
        default:
            break;
    }
    return &CeilingRates::independent_bytes_per_s;
}

std::optional<double> streaming_ceiling(const CeilingRates& rates)
{
    return std::max(rates.streaming_bytes_per_s, rates.prefetched_streaming_bytes_per_s);
}

CellVerdict judge_cell(const MapRun& run, const Cell& cell)
{
    CellVerdict verdict;
    if (cell.time_s <= 0) {
        verdict.flags.push_back("unmeasured");
        return verdict;
    }
    verdict.ns_per_read = ns_per_read(cell);
    verdict.loaded_latency_ns = loaded_latency_ns(cell);
    if (!cell.confirmed)
        verdict.flags.push_back("unconfirmed");
    verdict.counts = verdict.flags.empty();
    const Cell* least = least_latency_cell(run, cell.buffer_index, cell.load_level);
    const std::optional<double> latency_ns =
        least == nullptr ? std::nullopt : loaded_latency_ns(*least);
    if (verdict.counts && cell.walk == Walk::warm && latency_ns && verdict.ns_per_read)
        verdict.reads_in_flight = *latency_ns / *verdict.ns_per_read;
    const std::optional<double> core =
        is_chains(cell.walk) ? first_level_ns_per_read(run, cell) : std::nullopt;
    verdict.core_limited = core > 0 && verdict.ns_per_read <= *core * (1 + CORE_LIMIT_TOLERANCE);
    return verdict;
}

CurveSummary summarise_curve(const MapRun& run, std::size_t buffer, std::size_t level)
{
    CurveSummary summary;
    if (const Cell* least = least_latency_cell(run, buffer, level)) {
        summary.latency_ns = loaded_latency_ns(*least);
        summary.latency_k = least->k;
    }
    if (const Cell* one = find_cell(run, buffer, level, 1); one != nullptr && counts(*one))
        summary.one_chain_ns = ns_per_read(*one);
    summary.lone_chain_slower =
        summary.latency_ns > 0 &&
        summary.one_chain_ns > *summary.latency_ns * (1 + LONE_CHAIN_TOLERANCE);
    add_running(run, buffer, level, summary);
    for (Walk ceiling : CEILINGS) {
        if (const Cell* cell = find_cell(run, buffer, level, 1, ceiling);
            cell != nullptr && counts(*cell) && ns_per_read(*cell))
            summary.*rate_of(ceiling) =
                static_cast<double>(LINE_BYTES) / (*ns_per_read(*cell) * 1e-9);
    }
    if (const Cell* independent = find_cell(run, buffer, level, 1, Walk::independent);
        independent != nullptr && counts(*independent))
        summary.independent_ns = ns_per_read(*independent);

    std::vector<std::pair<std::uint32_t, double>> in_flight;  // K and reads in flight
    std::size_t cells = 0;
    std::vector<double> load_rates;
    for (const Cell& cell : run.cells) {
        if (cell.buffer_index != buffer || cell.load_level != level)
            continue;
        load_rates.insert(load_rates.end(), cell.sample_load_bytes_per_s.begin(),
                          cell.sample_load_bytes_per_s.end());
        if (cell.walk != Walk::warm)
            continue;
        ++cells;
        const CellVerdict verdict = judge_cell(run, cell);
        if (!verdict.counts)
            summary.flagged.push_back(cell.k);
        if (cell.time_s > 0 && !cell.confirmed)
            summary.unconfirmed.push_back(cell.k);
        if (slower_than_history(cell))
            summary.slower_than_history.push_back(cell.k);
        if (cell.states)
            summary.two_states.push_back(cell.k);
        else if (is_unsteady(cell))
            summary.unsteady.push_back(cell.k);
        if (verdict.core_limited)
            summary.core_limited.push_back(cell.k);
        if (off_target(cell))
            summary.off_target.push_back(cell.k);
        if (verdict.reads_in_flight > 0)
            in_flight.emplace_back(cell.k, *verdict.reads_in_flight);
    }
    summary.load_bytes_per_s = mean_of(load_rates);
    if (in_flight.empty() || static_cast<double>(summary.flagged.size()) >
                                 MOST_MISSING_SHARE * static_cast<double>(cells))
        return summary;
    std::sort(in_flight.begin(), in_flight.end());
    const auto peak =
        std::max_element(in_flight.begin(), in_flight.end(),
                         [](const auto& a, const auto& b) { return a.second < b.second; });
    summary.peak_reads_in_flight = peak->second;
    summary.peak_k = peak->first;
    summary.knee_k = std::find_if(in_flight.begin(), in_flight.end(), [&](const auto& point) {
                         return point.second >= KNEE_SHARE * peak->second;
                     })->first;
    summary.still_rising = in_flight.size() >= 2 && peak == in_flight.end() - 1 &&
                           peak->second > (1 + STILL_RISING_GAIN) * (peak - 1)->second;
    // Little's law: the peak's reads in flight over the latency are its reads per second. Reads
    // in flight stand on the latency: it is known.
    summary.bytes_per_s =
        static_cast<double>(LINE_BYTES) * peak->second / (*summary.latency_ns * 1e-9);
    return summary;
}

MachineSummary summarise_machine(const MapRun& run, std::size_t first_buffer, std::size_t level,
                                 const std::vector<CurveSummary>& curves)
{
    MachineSummary summary;
    const std::size_t cpus = run.settings.cpus.size();
    std::size_t missing = 0;
    std::size_t counts = 0;
    for (std::uint32_t k : run.settings.chains) {
        // The bytes kernel's buffers have no cells past its instances' chain counts.
        if (find_cell(run, first_buffer, level, k) == nullptr) {
            summary.reads_in_flight.push_back(std::nullopt);
            continue;
        }
        ++counts;
        std::optional<double> total = 0.0;
        for (std::size_t slot = 0; slot < cpus && total; ++slot) {
            const Cell* cell = find_cell(run, first_buffer + slot, level, k);
            const CellVerdict verdict = cell == nullptr ? CellVerdict{} : judge_cell(run, *cell);
            total = verdict.reads_in_flight > 0 ? *total + *verdict.reads_in_flight
                                                : std::optional<double>();
        }
        summary.reads_in_flight.push_back(total);
        missing += total ? 0 : 1;
        if (total > summary.peak_reads_in_flight) {
            summary.peak_reads_in_flight = total;
            summary.peak_k = k;
        }
    }
    // As for one CPU's curve: the largest of a few scattered sums is no peak.
    if (static_cast<double>(missing) > MOST_MISSING_SHARE * static_cast<double>(counts)) {
        summary.peak_reads_in_flight.reset();
        summary.peak_k = 0;
    }
    const std::size_t levels = load_levels(run.settings);
    for (Walk ceiling : CEILINGS) {
        std::optional<double> total = 0.0;
        for (std::size_t slot = 0; slot < cpus && total; ++slot) {
            const std::optional<double> rate =
                curves[(first_buffer + slot) * levels + level].*rate_of(ceiling);
            total = rate > 0 ? *total + *rate : std::optional<double>();
        }
        summary.*rate_of(ceiling) = total;
    }
    if (summary.peak_k == 0)
        return summary;
    // Every CPU's cell at the peak's K counts: their sum does.
    double bytes_per_s = 0;
    summary.core_paced = true;
    for (std::size_t slot = 0; slot < cpus; ++slot) {
        const Cell& cell = *find_cell(run, first_buffer + slot, level, summary.peak_k);
        bytes_per_s += static_cast<double>(LINE_BYTES) / (*ns_per_read(cell) * 1e-9);
        summary.core_paced = summary.core_paced && judge_cell(run, cell).core_limited;
    }
    summary.bytes_per_s = bytes_per_s;
    return summary;
}
