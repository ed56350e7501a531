/*
 * Turns a finished run into one RunSummary that later readers can index without computing anything
 * again. summarise_run() drives it. Cells are summarised first, because the history comparison
 * counts their flags. Then, for runs that are neither TLB nor machine maps, curves are made,
 * limits are judged from the curves, and the machine's verdicts overwrite the limits of CPUs that
 * share a level. Only then are curves and limits joined and the levels derived. Curves and limits
 * share one flat layout, buffer * levels + load level, which curve_of() relies on too.
 */
#include "verdict/run_summary.h"

#include <algorithm>

#include "verdict/history.h"

namespace {

// Only the verdict needs the whole run; the other figures come from the cell alone.
// compare_with_history() later counts slower_than_history.
CellSummary summarise_cell(const MapRun& run, const Cell& cell)
{
    CellSummary summary;
    summary.verdict = judge_cell(run, cell);
    summary.median_s = median_of(cell.samples_s);
    summary.quartiles = quartiles(cell);
    summary.slow_samples = slow_samples(cell);
    summary.unsteady = is_unsteady(cell);
    summary.off_target = off_target(cell);
    summary.slower_than_history = slower_than_history(cell);
    summary.load_bytes_per_s = mean_of(cell.sample_load_bytes_per_s);
    return summary;
}

CurveFigures curve_figures(const MapRun& run, std::size_t buffer, std::size_t load_level,
                           const CurveSummary& curve, const CurveLimit& limit)
{
    CurveFigures figures;
    figures.curve = curve;
    figures.limit = limit;
    figures.level_name = level_of_size(run, run.buffers[buffer].size_bytes);
    // Cycles are taken at the clock of the buffer's own CPU slot under this load level, so equal
    // times can differ in cycles: 100 ns is 300 cycles at 3 GHz but 250 at 2.5 GHz.
    const std::size_t slot = run.buffers[buffer].cpu_slot;
    figures.latency_cycles = cycles_of(run, slot, load_level, figures.curve.latency_ns);
    figures.one_chain_cycles = cycles_of(run, slot, load_level, figures.curve.one_chain_ns);
    figures.streaming_ceiling_bytes_per_s = streaming_ceiling(figures.curve);
    return figures;
}

// With --cpus: the machine's sums per size, kernel, page size and load level, and where the
// CPUs share the size's level, its limit (on 4 KiB pages beside the same size's on 2 MiB).
std::vector<MachineFigures> machine_figures(const MapRun& run,
                                            const std::vector<CurveSummary>& curves)
{
    std::vector<MachineFigures> machines;
    const std::size_t cpus = run.settings.cpus.size();
    const std::size_t levels = load_levels(run.settings);
    // Buffers are taken in consecutive groups of one per CPU, so with 4 CPUs the groups start at
    // 0, 4, 8. A last group that is not full is left out. Testing cpus > 1 also ends the loop at
    // once when no CPU is named, where the stride would be 0.
    for (std::size_t first = 0; cpus > 1 && first + cpus <= run.buffers.size(); first += cpus) {
        for (std::size_t level = 0; level < levels; ++level)
            machines.push_back({first, level, summarise_machine(run, first, level, curves),
                                cpus_share_level(run, first), CurveLimit{}});
    }
    // A second pass, since the large-page entry of a size may come later in the vector than the
    // entry that needs it. The vector no longer grows here, so the pointer into it stays valid
    // during the call.
    for (MachineFigures& figures : machines) {
        if (!figures.shared)
            continue;
        const Buffer& buffer = run.buffers[figures.first_buffer];
        // An entry that is itself on large pages matches its own key, so it can be handed its own
        // sums.
        const auto on_large = std::find_if(machines.begin(), machines.end(), [&](const auto& m) {
            const Buffer& other = run.buffers[m.first_buffer];
            return m.load_level == figures.load_level && other.kernel == buffer.kernel &&
                   other.size_bytes == buffer.size_bytes && other.pages == PageSize::large;
        });
        figures.limit =
            judge_machine_limit(run, figures.first_buffer, figures.machine,
                                on_large == machines.end() ? nullptr : &on_large->machine);
    }
    return machines;
}

HistoryComparison compare_with_history(const MapRun& run, const std::vector<CellSummary>& cells)
{
    HistoryComparison comparison;
    for (std::size_t i = 0; i < run.cells.size(); ++i) {
        const int runs = run.cells[i].reference_runs;
        if (runs == 0)
            continue;
        // The first cell with a reference sets the minimum, as the initial 0 would otherwise win
        // every time. Reference runs of 5, 0, 3 and 8 give fewest 3, most 8 and three cells. The
        // counter must therefore go up after this test.
        comparison.fewest_runs =
            comparison.cells_with_reference == 0 ? runs : std::min(comparison.fewest_runs, runs);
        comparison.most_runs = std::max(comparison.most_runs, runs);
        ++comparison.cells_with_reference;
        comparison.slower += cells[i].slower_than_history ? 1 : 0;
    }
    comparison.ratio = history_ratio(run);
    return comparison;
}

std::optional<double> steal_fraction(const Context& context)
{
    const LoadReading& before = context.load_before;
    const LoadReading& after = context.load_after;
    // All four readings must exist and total time must have advanced, which also keeps the divisor
    // above 0. Steal going from 2 to 3 s while the total goes from 100 to 120 s gives 0.05.
    if (!before.steal_seconds || !after.steal_seconds || !before.total_seconds ||
        !after.total_seconds || *after.total_seconds <= *before.total_seconds)
        return std::nullopt;
    return (*after.steal_seconds - *before.steal_seconds) /
           (*after.total_seconds - *before.total_seconds);
}

}  // namespace

RunSummary summarise_run(const MapRun& run)
{
    RunSummary summary;
    for (const Cell& cell : run.cells)
        summary.cells.push_back(summarise_cell(run, cell));
    const std::size_t levels = load_levels(run.settings);
    const std::size_t cpus = run.settings.cpus.size();
    if (run.settings.machine)
        summary.machine_map = summarise_machine_map(run.machine);
    // For TLB and machine maps the curves, levels and machines stay empty, so curve_of() has
    // nothing to index.
    if (!run.settings.tlb && !run.settings.machine) {
        // Each curve once, then the limits and levels from them.
        std::vector<CurveSummary> curves;
        for (std::size_t buffer = 0; buffer < run.buffers.size(); ++buffer) {
            for (std::size_t level = 0; level < levels; ++level)
                curves.push_back(summarise_curve(run, buffer, level));
        }
        // A second loop, because judge_limit() is given the curves of all buffers, not just its
        // own.
        std::vector<CurveLimit> limits;
        for (std::size_t buffer = 0; buffer < run.buffers.size(); ++buffer) {
            for (std::size_t level = 0; level < levels; ++level)
                limits.push_back(judge_limit(run, buffer, level, curves));
        }
        summary.machines = machine_figures(run, curves);
        // One memory, one answer: the machine's verdict is each sharing CPU's.
        for (const MachineFigures& machine : summary.machines) {
            // With 2 load levels, first buffer 4, slot 1 and load level 1 this writes limits[(4 +
            // 1) * 2 + 1], or 11. It must come before the limits are copied into the curves and
            // passed to summarise_levels().
            for (std::size_t slot = 0; machine.shared && slot < cpus; ++slot)
                limits[(machine.first_buffer + slot) * levels + machine.load_level] = machine.limit;
        }
        // Undoes the flat index: with 2 levels, 11 is buffer 5 at load level 1.
        for (std::size_t i = 0; i < curves.size(); ++i)
            summary.curves.push_back(
                curve_figures(run, i / levels, i % levels, curves[i], limits[i]));
        summary.levels = summarise_levels(run, curves, limits);
    }
    // The first slot's even where no CPU is named: the heading's clock says it was not read.
    for (std::size_t slot = 0; slot < std::max<std::size_t>(cpus, 1); ++slot)
        summary.clocks.push_back(summarise_clock(run, slot));
    if (cpus > 1 && clocks_alike(summary.clocks))
        summary.clock_of_all = summarise_clock(run, ALL_CPUS);
    summary.first_cpu_clock_hz = clock_hz_at(run, 0, 0);
    for (std::size_t i = 0; i < run.tlb.page_sizes.size(); ++i)
        summary.tlb.push_back(summarise_tlb(run, i));
    summary.history = compare_with_history(run, summary.cells);
    summary.steal_fraction = steal_fraction(run.context);
    // With no time in rounds the share stays empty rather than dividing by 0.
    if (run.rounds_s > 0)
        summary.timed_share = run.timed_s / run.rounds_s;
    return summary;
}

const CurveFigures& curve_of(const RunSummary& summary, const MapRun& run, std::size_t buffer,
                             std::size_t load_level)
{
    // Both indices must be in range for the run the summary was made from. The reference points
    // into the summary and lasts no longer than it does.
    return summary.curves[buffer * load_levels(run.settings) + load_level];
}
