/*
 * Prints a heading with the clocks and then, where there are levels, a table of one row per
 * summary. The figures come from level_columns(), picked by name into one list that serves both
 * headings and cells, so the two stay in line. What limits the level goes last as free text, since
 * its length varies with the verdict.
 */
#include "reports/level_table.h"

#include "reports/clock_text.h"
#include "reports/limit_evidence.h"
#include "reports/table_columns.h"
#include "units.h"

namespace {

// The heading's clock: one CPU's after a "; ", else a line for all the CPUs where their clocks
// are alike, or one for each CPU.
std::string clock_lines(const MapRun& run, const RunSummary& summary)
{
    const std::vector<int>& cpus = run.settings.cpus;
    // Also taken for an empty CPU list, so summary.clocks must hold at least one clock.
    if (cpus.size() <= 1)
        return "; core clock " + clock_text(summary.clocks.front());
    if (summary.clock_of_all)
        return "\ncore clock of CPUs " + cpu_list_text(cpus) + ": " +
               clock_text(*summary.clock_of_all);
    std::string lines;
    // The slot indexes both lists: clocks[slot] belongs to cpus[slot], whatever that CPU's number.
    for (std::size_t slot = 0; slot < cpus.size(); ++slot)
        lines += text_of("\ncore clock of CPU %d: ", cpus[slot]) + clock_text(summary.clocks[slot]);
    return lines;
}

}  // namespace

// Per level of the memory: its medians and what limits it, with the evidence.
void print_levels(std::FILE* out, const MapRun& run, const RunSummary& summary)
{
    const std::vector<LevelSummary>& levels = summary.levels;
    std::fprintf(out, "\nwhat limits each level, chase kernel%s\n",
                 clock_lines(run, summary).c_str());
    // The heading with its clocks is already out, so a run without levels still shows them.
    if (levels.empty())
        return;
    // These two put "cpu" and "load delay" in the headings; they must agree with when cpu_column
    // and load_column fill their cells, or the rows shift against the headings.
    const bool several_cpus = run.settings.cpus.size() > 1;
    const bool loaded = !run.settings.load_delays.empty();
    const std::vector<const Column<LevelRow>*> columns =
        table_columns(level_columns(),
                      {"latency_ns", "latency_cycles", "peak_bytes_per_s",
                       "independent_bytes_per_s", "streaming_ceiling_bytes_per_s"},
                      run.settings);
    std::fprintf(out, "%10s %5s%s%s %21s%s  %s\n", "level", "pages", several_cpus ? "  cpu" : "",
                 loaded ? "  load delay" : "", "sizes", headings_text(columns).c_str(), "limit");
    for (const LevelSummary& level : levels) {
        // A level of one size gives it alone, not as a range from it to itself.
        const std::string first = size_text(level.sizes.front());
        // Both ends need at least one size. The comparison is of the texts, so two sizes that
        // print alike also give a single one.
        const std::string last = size_text(level.sizes.back());
        const std::string sizes = first == last ? first : first + " to " + last;
        std::string limit = limit_text(level.limit);
        // With 5 of 6 sizes agreeing, a runner-up at 1 and none rising, this adds " (5 of 6 sizes;
        // ", the runner-up's name, " 1): " and the evidence. An unknown limit stays bare, as it
        // has no evidence.
        if (level.limit != Limit::unknown)
            limit +=
                text_of(" (%zu of %zu sizes", level.sizes_agreeing, level.sizes_judged) +
                (level.runner_up == Limit::unknown
                     ? std::string()
                     : text_of("; %s %zu", limit_name(level.runner_up), level.runner_up_sizes)) +
                (level.sizes_still_rising == 0
                     ? std::string()
                     : text_of("; still rising at %zu", level.sizes_still_rising)) +
                "): " + limit_evidence(level.evidence);
        std::fprintf(out, "%10s %5s%s%s %21s%s  %s\n", level.name.c_str(),
                     page_size_text(level.pages), cpu_column(run.settings, level.cpu_slot).c_str(),
                     load_column(run.settings, level.load_level).c_str(), sizes.c_str(),
                     figures_text(columns, LevelRow{run, level}).c_str(), limit.c_str());
    }
}
