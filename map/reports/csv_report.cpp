#include "reports/csv_report.h"

#include <cstdio>
#include <vector>

#include "units.h"
#include "verdict/clocks.h"
#include "verdict/curves.h"
#include "verdict/history.h"
#include "verdict/levels.h"
#include "verdict/limits.h"

namespace {

// A figure that could not be had is an empty field.
std::string csv_figure(double value)
{
    if (value < 0)
        return "";
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", value);
    return text;
}

// A load level's delay; empty for the level without load.
std::string load_delay_text(const Settings& settings, std::size_t level)
{
    const std::vector<std::int64_t>& delays = settings.load_delays;
    return delays.empty() || delays[level] == NO_LOAD ? "" : std::to_string(delays[level]);
}

// A chain count; empty for none.
std::string chain_count_text(std::uint32_t k)
{
    return k > 0 ? std::to_string(k) : "";
}

// A TLB map: a row per cell, spread or packed, at each point of each page size's grid (a
// packed cell, the control of both page sizes, in the rows of each).
std::string tlb_csv(const MapRun& run)
{
    std::string text =
        "page_size,layout,pages,span_bytes,k,ns_per_read,cycles_per_read,reads_in_flight,"
        "confirmed\n";
    const double hz = clock_hz_at(run, 0, 0);
    for (const TlbPageSize& tlb : run.tlb.page_sizes) {
        for (const TlbPoint& point : tlb.points) {
            for (const Cell& cell : run.cells) {
                if (cell.buffer != point.spread && cell.buffer != point.packed)
                    continue;
                const CellVerdict verdict = judge_cell(run, cell);
                const double ns = verdict.ns_per_read;
                text += std::string(pages_name(tlb.pages)) + "," +
                        (cell.buffer == point.spread ? "spread" : "packed") + "," +
                        std::to_string(point.pages) + "," +
                        std::to_string(run.buffers[cell.buffer].size_bytes) + "," +
                        std::to_string(cell.k) + "," + csv_figure(ns) + "," +
                        csv_figure(ns < 0 || hz <= 0 ? -1 : ns * hz * 1e-9) + "," +
                        csv_figure(verdict.reads_in_flight) + "," + (cell.confirmed ? "1" : "0") +
                        "\n";
            }
        }
    }
    return text;
}

}  // namespace

std::string run_csv(const MapRun& run)
{
    if (run.settings.tlb)
        return tlb_csv(run);
    std::string text =
        "kernel,pages,size_bytes,large_page_fraction,k,walk,steps,time_s,fastest_s,median_s,"
        "samples,slow_samples,lower_quartile_s,upper_quartile_s,fast_state_s,slow_state_s,"
        "slow_state_share,checksum,confirmed,"
        "ns_per_read,loaded_latency_ns,reads_in_flight,reference_ns_per_read,"
        "slower_than_history,reference_runs,core_limited,counts,flags,cpu,load_delay,"
        "load_bytes_per_s,latency_ns,latency_k,peak_reads_in_flight,peak_k,knee_k,bytes_per_s,"
        "level,latency_cycles,independent_bytes_per_s,streaming_bytes_per_s,verdict,node,"
        "independent_lines_per_s,streaming_lines_per_s,writes_bytes_per_s,"
        "nontemporal_writes_bytes_per_s,line_writes_bytes_per_s,vector_form,still_rising,"
        "prefetched_streaming_bytes_per_s,streaming_ceiling_bytes_per_s\n";
    const std::size_t levels = load_levels(run.settings);
    std::vector<CurveSummary> curves;  // per buffer and load level
    std::vector<CurveLimit> limits;
    for (std::size_t buffer = 0; buffer < run.buffers.size(); ++buffer) {
        for (std::size_t level = 0; level < levels; ++level) {
            curves.push_back(summarise_curve(run, buffer, level));
            limits.push_back(judge_limit(run, buffer, level));
        }
    }
    for (const Cell& cell : run.cells) {
        const Buffer& buffer = run.buffers[cell.buffer];
        const bool measured = !cell.samples_s.empty();
        const CellVerdict verdict = judge_cell(run, cell);
        const CurveSummary& curve = curves[cell.buffer * levels + cell.level];
        std::string flags;
        for (const char* flag : verdict.flags)
            flags += (flags.empty() ? "" : ";") + std::string(flag);
        const bool two = cell.states.fast_s > 0;
        const Quartiles middle = quartiles(cell);
        const std::vector<std::string> fields = {
            kernel_name(buffer.kernel),
            pages_name(buffer.pages),
            std::to_string(buffer.size_bytes),
            csv_figure(buffer.large_page_fraction),
            std::to_string(cell.k),
            walk_name(cell.walk),
            std::to_string(cell.steps),
            measured ? csv_figure(cell.time_s) : "",
            measured ? csv_figure(cell.fastest_s) : "",
            csv_figure(median_of(cell.samples_s)),
            std::to_string(cell.samples_s.size()),
            std::to_string(slow_samples(cell)),
            csv_figure(middle.lower_s),
            csv_figure(middle.upper_s),
            two ? csv_figure(cell.states.fast_s) : "",
            two ? csv_figure(cell.states.slow_s) : "",
            two ? csv_figure(cell.states.slow_share) : "",
            measured ? std::to_string(cell.checksum) : "",
            cell.confirmed ? "1" : "0",
            csv_figure(verdict.ns_per_read),
            csv_figure(verdict.loaded_latency_ns),
            csv_figure(verdict.reads_in_flight),
            csv_figure(cell.reference_ns_per_read),
            slower_than_history(cell) ? "1" : "0",
            cell.reference_runs > 0 ? std::to_string(cell.reference_runs) : "",
            verdict.core_limited ? "1" : "0",
            verdict.counts ? "1" : "0",
            flags,
            std::to_string(run.settings.cpus[buffer.slot]),
            load_delay_text(run.settings, cell.level),
            csv_figure(mean_of(cell.sample_load_bytes_per_s)),
            csv_figure(curve.latency_ns),
            chain_count_text(curve.latency_k),
            csv_figure(curve.peak_reads_in_flight),
            chain_count_text(curve.peak_k),
            chain_count_text(curve.knee_k),
            csv_figure(curve.bytes_per_s),
            level_of_size(run, buffer.size_bytes),
            csv_figure(cycles_of(run, buffer.slot, cell.level, curve.latency_ns)),
            csv_figure(curve.independent_bytes_per_s),
            csv_figure(curve.streaming_bytes_per_s),
            limit_name(limits[cell.buffer * levels + cell.level].limit),
            buffer.node == ANY_NODE ? "" : std::to_string(buffer.node),
            csv_figure(lines_per_s(curve.independent_bytes_per_s)),
            csv_figure(lines_per_s(curve.streaming_bytes_per_s)),
            csv_figure(curve.writes_bytes_per_s),
            csv_figure(curve.nontemporal_writes_bytes_per_s),
            csv_figure(curve.line_writes_bytes_per_s),
            vector_form_name(buffer.vector_form),
            curve.peak_k > 0 ? (curve.still_rising ? "1" : "0") : "",
            csv_figure(curve.prefetched_streaming_bytes_per_s),
            csv_figure(streaming_ceiling(curve))};
        for (std::size_t i = 0; i < fields.size(); ++i)
            text += (i == 0 ? "" : ",") + fields[i];
        text += "\n";
    }
    return text;
}
