#include "reports/progress.h"

#include <algorithm>
#include <cstdio>
#include <string>

#ifdef _WIN32
#include <io.h>
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif

#include "run/schedule.h"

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
    const bool terminal = on_terminal();
    // A bar at most every REDRAW_SECONDS; a line a round at most once a second, since rounds of
    // a few cells take milliseconds.
    if (terminal ? elapsed_s - last_drawn < REDRAW_SECONDS
                 : !round_done || elapsed_s - last_drawn < 1) {
        return;
    }
    last_drawn = elapsed_s;
    std::ptrdiff_t confirmed = 0;
    std::ptrdiff_t settled = 0;
    for (const Cell& cell : run.cells) {
        confirmed += cell.confirmed;
        settled += is_settled(cell, run.settings);
    }
    const double left = std::max(0.0, run.settings.time_budget_s - elapsed_s);
    if (!terminal) {
        std::fprintf(stderr, "round %d: %zd of %zu cells confirmed, %.0f s of the budget left\n",
                     run.rounds, confirmed, run.cells.size(), left);
        return;
    }
    const double done = run.cells.empty() ? 1.0 : static_cast<double>(settled) / run.cells.size();
    const int filled = static_cast<int>(done * BAR_WIDTH);
    std::fprintf(stderr, "\r[%.*s%*s] %zd/%zu confirmed, round %d, at most %.0f s left ", filled,
                 "##############################", BAR_WIDTH - filled, "", confirmed,
                 run.cells.size(), run.rounds + 1, left);
}

void end_progress()
{
    if (on_terminal() && last_drawn >= 0)
        std::fprintf(stderr, "\n");
}
