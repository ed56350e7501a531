#include "progress.h"

#include <algorithm>
#include <cstdio>

#ifdef _WIN32
#include <io.h>
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif

namespace {

constexpr int BAR_WIDTH = 30;
// A terminal's bar is redrawn at most this often, so that drawing costs nothing measurable.
constexpr double REDRAW_SECONDS = 0.25;

bool on_terminal()
{
    static const bool terminal = isatty(fileno(stderr)) != 0;
    return terminal;
}

double last_drawn = -1;

}  // namespace

void show_progress(const MapRun& run, double elapsed_s, bool round_done)
{
    const auto confirmed = std::count_if(run.cells.begin(), run.cells.end(),
                                         [](const Cell& cell) { return cell.confirmed; });
    const double budget = run.settings.time_budget_s;
    const double left = std::max(0.0, budget - elapsed_s);
    if (!on_terminal()) {
        // A line a round, at most one a second: rounds of a few cells take milliseconds.
        if (round_done && elapsed_s - last_drawn >= 1) {
            last_drawn = elapsed_s;
            std::fprintf(
                stderr, "round %d: %zd of %zu cells confirmed, %.0f s of the budget left\n",
                run.rounds, static_cast<std::ptrdiff_t>(confirmed), run.cells.size(), left);
        }
        return;
    }
    if (!round_done && elapsed_s - last_drawn < REDRAW_SECONDS)
        return;
    last_drawn = elapsed_s;
    const double done = run.cells.empty() ? 1.0 : static_cast<double>(confirmed) / run.cells.size();
    const int filled = static_cast<int>(done * BAR_WIDTH);
    std::fprintf(stderr, "\r[%.*s%*s] %zd/%zu confirmed, round %d, at most %.0f s left ", filled,
                 "##############################", BAR_WIDTH - filled, "",
                 static_cast<std::ptrdiff_t>(confirmed), run.cells.size(), run.rounds + 1, left);
}

void end_progress()
{
    if (on_terminal() && last_drawn >= 0)
        std::fprintf(stderr, "\n");
}
