/*
 * Closes a run's report with its timing, its comparison with earlier runs, and a last line when it
 * was cut short. An empty string from history_line tells print_run_end to leave the comparison
 * out.
 */
#include "reports/console_table.h"

#include "verdict/history.h"

namespace {

// "history PATH: N of M cells measured before on this machine by R recent runs; this run
// 1.02 times their median; S of them more than 5 % slower, flagged"; empty when no history is
// kept.
std::string history_line(const MapRun& run, const HistoryComparison& history)
{
    if (run.settings.history_path.empty())
        return "";
    std::string text = "history " + run.settings.history_path + ": " +
                       std::to_string(history.cells_with_reference) + " of " +
                       std::to_string(run.cells.size()) + " cells measured before on this machine";
    // With no earlier figures there are no run counts or ratio to describe, so the line ends here.
    if (history.cells_with_reference == 0)
        return text;
    // Equal bounds give one number: 3 and 3 print "by 3 recent runs", 2 and 5 print "by 2 to 5
    // recent runs".
    text += " by " + std::to_string(history.fewest_runs);
    if (history.most_runs != history.fewest_runs)
        text += " to " + std::to_string(history.most_runs);
    text += history.most_runs == 1 ? " recent run" : " recent runs";
    char figures[160];
    // An empty ratio compares as not above 0, so it is not dereferenced; figures must then be made
    // an empty string because it is appended either way.
    if (history.ratio > 0)
        std::snprintf(figures, sizeof figures, "; this run %.2f times their median",
                      *history.ratio);
    else
        figures[0] = '\0';
    text += figures;
    std::snprintf(figures, sizeof figures, "; %d of them more than %.0f %% slower, flagged",
                  history.slower, HISTORY_TOLERANCE * 100);
    return text + figures;
}

}  // namespace

void print_run_end(std::FILE* out, const MapRun& run, const RunSummary& summary)
{
    std::fprintf(
        out, "\nsetup %.1f s, %d rounds in %.1f s (%.0f %% of it in timed runs), stopped by %s\n",
        run.setup_s, run.rounds, run.rounds_s, summary.timed_share.value_or(0) * 100,
        stop_reason_name(run.stopped_by));
    const std::string history = history_line(run, summary.history);
    if (!history.empty())
        std::fprintf(out, "%s\n", history.c_str());
    if (!is_complete(run))
        std::fprintf(out, "\nincomplete: stopped by %s\n", stop_reason_name(run.stopped_by));
}
