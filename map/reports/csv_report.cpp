#include "reports/csv_report.h"

#include <vector>

#include "reports/columns.h"
#include "reports/machine_csv.h"
#include "units.h"

namespace {

// A column of the CSV: a cell's, or its curve's (the figures of the cell's row). Each column
// added later stands at the end, so that the columns before it stand where they stood.
struct CsvColumn {
    bool of_curve;
    const char* name;
};

constexpr CsvColumn CSV_COLUMNS[] = {
    {false, "kernel"},
    {false, "pages"},
    {false, "size_bytes"},
    {false, "large_page_fraction"},
    {false, "k"},
    {false, "walk"},
    {false, "steps"},
    {false, "time_s"},
    {false, "fastest_s"},
    {false, "median_s"},
    {false, "samples"},
    {false, "slow_samples"},
    {false, "lower_quartile_s"},
    {false, "upper_quartile_s"},
    {false, "fast_state_s"},
    {false, "slow_state_s"},
    {false, "slow_state_share"},
    {false, "checksum"},
    {false, "confirmed"},
    {false, "ns_per_read"},
    {false, "loaded_latency_ns"},
    {false, "reads_in_flight"},
    {false, "reference_ns_per_read"},
    {false, "slower_than_history"},
    {false, "reference_runs"},
    {false, "core_limited"},
    {false, "counts"},
    {false, "flags"},
    {false, "cpu"},
    {false, "load_delay"},
    {false, "load_bytes_per_s"},
    {true, "latency_ns"},
    {true, "latency_k"},
    {true, "peak_reads_in_flight"},
    {true, "peak_k"},
    {true, "knee_k"},
    {true, "bytes_per_s"},
    {true, "level"},
    {true, "latency_cycles"},
    {true, "independent_bytes_per_s"},
    {true, "streaming_bytes_per_s"},
    {true, "verdict"},
    {false, "node"},
    {true, "independent_lines_per_s"},
    {true, "streaming_lines_per_s"},
    {true, "writes_bytes_per_s"},
    {true, "nontemporal_writes_bytes_per_s"},
    {true, "line_writes_bytes_per_s"},
    {false, "vector_form"},
    {true, "still_rising"},
    {true, "prefetched_streaming_bytes_per_s"},
    {true, "streaming_ceiling_bytes_per_s"},
};

// A TLB map: a row per cell, spread or packed, at each point of each page size's grid (a
// packed cell, the control of both page sizes, in the rows of each).
std::string tlb_csv(const MapRun& run, const RunSummary& summary)
{
    std::string text =
        "page_size,layout,pages,span_bytes,k,ns_per_read,cycles_per_read,reads_in_flight,"
        "confirmed\n";
    const std::optional<double> hz = summary.first_cpu_clock_hz;
    for (const TlbPageSize& tlb : run.tlb.page_sizes) {
        for (const TlbPoint& point : tlb.points) {
            for (std::size_t index = 0; index < run.cells.size(); ++index) {
                const Cell& cell = run.cells[index];
                if (cell.buffer_index != point.spread_buffer &&
                    cell.buffer_index != point.packed_buffer)
                    continue;
                const CellVerdict& verdict = summary.cells[index].verdict;
                const std::optional<double> ns = verdict.ns_per_read;
                const std::optional<double> cycles =
                    ns && hz > 0 ? std::optional(*ns * *hz * 1e-9) : std::nullopt;
                text += std::string(pages_name(tlb.pages)) + "," +
                        (cell.buffer_index == point.spread_buffer ? "spread" : "packed") + "," +
                        std::to_string(point.pages) + "," +
                        std::to_string(run.buffers[cell.buffer_index].size_bytes) + "," +
                        std::to_string(cell.k) + "," + figure_csv(number_figure(ns)) + "," +
                        figure_csv(number_figure(cycles)) + "," +
                        figure_csv(number_figure(verdict.reads_in_flight)) + "," +
                        (cell.confirmed ? "1" : "0") + "\n";
            }
        }
    }
    return text;
}

}  // namespace

std::string run_csv(const MapRun& run, const RunSummary& summary)
{
    if (run.settings.tlb)
        return tlb_csv(run, summary);
    if (run.settings.machine)
        return machine_csv(run.machine, summary.machine_map);
    std::string text;
    for (const CsvColumn& column : CSV_COLUMNS)
        text += (text.empty() ? "" : ",") + std::string(column.name);
    text += "\n";
    // Each column's reading, found once by its name.
    std::vector<const Column<CellRow>*> of_cells;
    std::vector<const Column<CurveRow>*> of_curves;
    for (const CsvColumn& column : CSV_COLUMNS) {
        of_cells.push_back(column.of_curve ? nullptr : &column_named(cell_columns(), column.name));
        of_curves.push_back(column.of_curve ? &column_named(curve_columns(), column.name)
                                            : nullptr);
    }
    for (std::size_t index = 0; index < run.cells.size(); ++index) {
        const Cell& cell = run.cells[index];
        const CellRow cell_row{run, cell, summary.cells[index]};
        const CurveRow curve_row{run, cell.buffer_index, cell.load_level,
                                 curve_of(summary, run, cell.buffer_index, cell.load_level)};
        for (std::size_t i = 0; i < of_cells.size(); ++i) {
            const Figure figure = of_cells[i] != nullptr ? of_cells[i]->read(cell_row)
                                                         : of_curves[i]->read(curve_row);
            text += (i == 0 ? "" : ",") + figure_csv(figure);
        }
        text += "\n";
    }
    return text;
}
