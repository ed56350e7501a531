#include "tlb/tlb_run.h"

#include <algorithm>
#include <chrono>
#include <iterator>

#include "run/schedule.h"
#include "tlb/tlb_setup.h"
#include "units.h"
#include "verdict/tlb_reach.h"

SetUpEnd run_tlb_map(MapRun& run, std::string& failure,
                     void (*progress)(const MapRun&, double elapsed_s, bool round_done))
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    run.tlb.chains = run.settings.chains;
    const SetUpEnd end = set_up_tlb_map(run, failure);
    run.setup_s = std::chrono::duration<double>(Clock::now() - start).count();
    if (end != SetUpEnd::all)
        return end;
    const double budget_s = run.settings.time_budget_s;
    run.settings.time_budget_s = budget_s * TLB_GRID_SHARE;
    run_rounds(run, progress);
    bool any_walks = false;
    for (std::size_t i = 0; i < run.tlb.page_sizes.size() && !interrupted(); ++i) {
        TlbPageSize& tlb = run.tlb.page_sizes[i];
        const TlbSummary summary = summarise_tlb(run, i);
        const std::size_t point = choose_walks_point(summary);
        if (point == NO_TLB_POINT) {
            const std::string top =
                std::to_string(tlb.points.back().pages) + " pages of " + page_size_text(tlb.pages);
            tlb.notes.push_back(
                !summary.walk_found
                    ? "the translation's cost comes to no walk's up to " + top +
                          ": the last TLB's reach lies beyond them, and no walks were measured"
                    : "no page count up to " + top +
                          " lies twice the last TLB's reach or "
                          "more: walks in flight not measured");
            continue;
        }
        tlb.walks_point = point;
        any_walks = true;
    }
    if (any_walks && !interrupted()) {
        // The chain counts' rounds visit their own cells alone; the grid's are done.
        std::vector<Cell> cells = std::move(run.cells);
        run.cells.clear();
        for (const TlbPageSize& tlb : run.tlb.page_sizes) {
            if (tlb.walks_point != NO_TLB_POINT)
                add_chain_counts(run, tlb.points[tlb.walks_point]);
        }
        run.settings.time_budget_s = budget_s * (1 - TLB_GRID_SHARE);
        run_rounds(run, progress);
        cells.insert(cells.end(), std::make_move_iterator(run.cells.begin()),
                     std::make_move_iterator(run.cells.end()));
        run.cells = std::move(cells);
    }
    run.settings.time_budget_s = budget_s;
    return interrupted() ? SetUpEnd::interrupted : SetUpEnd::all;
}
