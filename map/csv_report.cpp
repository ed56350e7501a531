/*
 * Turns a run into one CSV text: a header line, then one row per cell in the order the run holds
 * them. Each row joins the cell with its buffer's description and with the verdict judge_cell
 * draws from the whole run, so a row's derived columns can depend on other cells. Fields are
 * written unquoted, so none may contain a comma.
 */
#include "csv_report.h"

#include <cstdio>

#include "curves.h"
#include "history.h"

namespace {

// A figure that could not be had is an empty field.
std::string csv_figure(double value)
{
    // Negative is what median_of, mean_of and the verdict use for "none"; zero is a real figure
    // and is printed.
    if (value < 0)
        return "";
    char text[32];
    // Nine significant digits with sign and exponent fit well within the 32 characters.
    std::snprintf(text, sizeof text, "%.9g", value);
    return text;
}

// A load level's delay; empty for the level without load.
std::string load_delay_text(const Settings& settings, std::size_t level)
{
    const std::vector<std::int64_t>& delays = settings.load_delays;
    // The empty test must come first: without it a run that has no delays would index an empty
    // vector.
    return delays.empty() || delays[level] == NO_LOAD ? "" : std::to_string(delays[level]);
}

}  // namespace

std::string run_csv(const MapRun& run)
{
    // The names here and the fields of the row below are matched by position only, so a new column
    // goes in both at the same place.
    std::string text =
        "kernel,pages,size_bytes,large_page_fraction,k,steps,best_s,median_s,samples,"
        "slow_samples,checksum,confirmed,ns_per_read,reads_in_flight,reference_ns_per_read,"
        "slower_than_history,reference_runs,core_limited,counts,flags,cpu,load_delay,"
        "load_bytes_per_s\n";
    for (const Cell& cell : run.cells) {
        const Buffer& buffer = run.buffers[cell.buffer];
        // Without samples the best time and checksum are left empty, while the samples column
        // still says 0.
        const bool measured = !cell.samples_s.empty();
        const CellVerdict verdict = judge_cell(run, cell);
        // Joined by semicolons so that several flags stay in one field, as in
        // "unconfirmed;no_latency".
        std::string flags;
        for (const char* flag : verdict.flags)
            flags += (flags.empty() ? "" : ";") + std::string(flag);
        text += std::string(kernel_name(buffer.kernel)) + "," + pages_name(buffer.pages) + "," +
                std::to_string(buffer.size_bytes) + "," + csv_figure(buffer.large_page_fraction) +
                "," + std::to_string(cell.k) + "," + std::to_string(cell.steps) + "," +
                (measured ? csv_figure(cell.best_s) : "") + "," +
                csv_figure(median_of(cell.samples_s)) + "," +
                std::to_string(cell.samples_s.size()) + "," + std::to_string(slow_samples(cell)) +
                "," + (measured ? std::to_string(cell.checksum) : "") + "," +
                (cell.confirmed ? "1" : "0") + "," + csv_figure(verdict.ns_per_read) + "," +
                csv_figure(verdict.reads_in_flight) + "," + csv_figure(cell.reference_ns_per_read) +
                "," + (slower_than_history(cell) ? "1" : "0") + "," +
                (cell.reference_runs > 0 ? std::to_string(cell.reference_runs) : "") + "," +
                (verdict.core_limited ? "1" : "0") + "," + (verdict.counts ? "1" : "0") + "," +
                flags + "," + std::to_string(run.settings.cpus[buffer.slot]) + "," +
                load_delay_text(run.settings, cell.level) + "," +
                csv_figure(mean_of(cell.sample_load_bytes_per_s)) + "\n";
    }
    return text;
}
