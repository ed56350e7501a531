#include "verdict/tlb_reach.h"

#include <algorithm>

#include "samples/statistics.h"
#include "units.h"
#include "verdict/clocks.h"

namespace {

// A step holds at this many points in a row (as many as are left, two at the least): one or
// two that a disturbance slowed are not one.
constexpr std::size_t STEP_POINTS = 3;

// 2^(1/4): one step of the grid.
constexpr double GRID_STEP = 1.189207115002721;

const Cell* k_cell(const MapRun& run, std::size_t buffer, std::uint32_t k)
{
    const auto found = std::find_if(run.cells.begin(), run.cells.end(), [&](const Cell& cell) {
        return cell.buffer_index == buffer && cell.k == k && cell.walk == Walk::warm;
    });
    return found == run.cells.end() || found->time_s <= 0 ? nullptr : &*found;
}

// The length of a cycle at the measuring CPU's clock; UNKNOWN_CYCLE_NS where it is not known.
double cycle_ns(const MapRun& run)
{
    const std::optional<double> hz = clock_hz_at(run, 0, 0);
    return hz > 0 ? 1e9 / *hz : UNKNOWN_CYCLE_NS;
}

// The median of the costs first ... end - 1, of which there is one at least.
double median_cost(const std::vector<double>& costs, std::size_t first, std::size_t end)
{
    return *median_of(std::vector<double>(costs.begin() + static_cast<std::ptrdiff_t>(first),
                                          costs.begin() + static_cast<std::ptrdiff_t>(end)));
}

std::optional<std::uint32_t> reported_entries(const ReportedTlbs& reported, int level,
                                              PageSize pages)
{
    for (const ReportedTlb& tlb : reported.tlbs) {
        if (tlb.level == level && tlb.pages == pages)
            return tlb.entries;
    }
    return std::nullopt;
}

// The reported levels of the summary's page size beyond those the grid's steps found.
void note_unmatched(const ReportedTlbs& reported, TlbSummary& summary)
{
    const std::uint64_t top = summary.points.empty() ? 0 : summary.points.back().pages;
    for (const ReportedTlb& tlb : reported.tlbs) {
        if (tlb.pages != summary.pages || tlb.level <= static_cast<int>(summary.levels.size()))
            continue;
        const UnmatchedReason reason =
            static_cast<double>(top) < static_cast<double>(tlb.entries) * GRID_STEP * GRID_STEP
                ? UnmatchedReason::grid_too_short
            : summary.walk_found ? UnmatchedReason::after_walk
                                 : UnmatchedReason::no_step;
        summary.unmatched.push_back({tlb, reason});
    }
}

}  // namespace

std::vector<TlbLevel> find_tlb_steps(const std::vector<TlbPointFigures>& points, double cycle_ns)
{
    std::vector<std::uint64_t> pages;
    std::vector<double> costs;
    for (const TlbPointFigures& point : points) {
        if (point.translated) {
            pages.push_back(point.pages);
            costs.push_back(point.translation_ns);
        }
    }
    const auto rise_over = [cycle_ns](double cost) {
        return std::max(TLB_STEP_CYCLES * cycle_ns, (TLB_STEP_FACTOR - 1) * std::max(cost, 0.0));
    };
    std::vector<TlbLevel> levels;
    const std::size_t n = costs.size();
    std::size_t plateau_start = 0;
    for (std::size_t i = 1; i + 1 < n; ++i) {
        const double plateau = median_cost(costs, plateau_start, i);
        const double rise = rise_over(plateau);
        const std::size_t end = std::min(n, i + STEP_POINTS);
        if (std::any_of(costs.begin() + static_cast<std::ptrdiff_t>(i),
                        costs.begin() + static_cast<std::ptrdiff_t>(end),
                        [&](double cost) { return cost <= plateau + rise; }))
            continue;
        // The cost rises while it keeps stepping up; the next plateau begins where it stops.
        std::size_t top = i + 1;
        while (top + 1 < n && costs[top + 1] > costs[top] + rise_over(costs[top]) / 2)
            ++top;
        // The reach: the last point at most halfway up the step, where most reads still hit.
        // A TLB that replaces its entries at random, or whose sets fill unevenly, starts to
        // lose a few pages before it is full, and by how much moves from run to run; the
        // middle of the step stays.
        const double middle = (plateau + costs[top]) / 2;
        std::size_t reach = i - 1;
        while (reach + 1 < top && costs[reach + 1] <= middle)
            ++reach;
        TlbLevel level;
        level.level = static_cast<int>(levels.size()) + 1;
        level.reach_pages = pages[reach];
        level.next_pages = pages[reach + 1];
        level.cost_ns = plateau;
        level.stepped_pages = pages[top];
        level.stepped_ns = costs[top];
        levels.push_back(level);
        plateau_start = top;
        i = top;
    }
    return levels;
}

bool reach_mismatch(std::uint64_t reported_entries, std::uint64_t reach_pages,
                    std::uint64_t next_pages)
{
    const auto entries = static_cast<double>(reported_entries);
    return entries * GRID_STEP * 1.01 < static_cast<double>(reach_pages) ||
           entries > static_cast<double>(next_pages) * GRID_STEP * 1.01;
}

TlbSummary summarise_tlb(const MapRun& run, std::size_t page_size)
{
    const TlbPageSize& tlb = run.tlb.page_sizes[page_size];
    TlbSummary summary;
    summary.pages = tlb.pages;
    summary.setup_notes = tlb.notes;
    const double cycle = cycle_ns(run);
    const bool clock_known = clock_hz_at(run, 0, 0) > 0;
    summary.cycles_known = clock_known;
    for (const TlbPoint& point : tlb.points) {
        TlbPointFigures figures;
        figures.pages = point.pages;
        figures.span_bytes = run.buffers[point.spread_buffer].size_bytes;
        const Cell* spread = k_cell(run, point.spread_buffer, 1);
        const Cell* packed = k_cell(run, point.packed_buffer, 1);
        if (spread != nullptr) {
            figures.spread_ns = ns_per_read(*spread);
            figures.spread_confirmed = spread->confirmed;
        }
        if (packed != nullptr) {
            figures.packed_ns = ns_per_read(*packed);
            figures.packed_confirmed = packed->confirmed;
        }
        if (figures.spread_ns && figures.packed_ns) {
            figures.translated = true;
            figures.translation_ns = *figures.spread_ns - *figures.packed_ns;
            figures.translation_cycles = figures.translation_ns / cycle;
        }
        summary.points.push_back(figures);
    }
    // The TLB levels end at the first step to a walk's cost; the steps after it are the walks'.
    for (TlbLevel& step : find_tlb_steps(summary.points, cycle)) {
        if (clock_known)
            step.cost_cycles = step.cost_ns / cycle;
        if (summary.walk_found) {
            step.level = 0;
            summary.walk_steps.push_back(step);
            continue;
        }
        step.reported_entries = reported_entries(run.tlb.reported, step.level, tlb.pages);
        step.mismatch = step.reported_entries &&
                        reach_mismatch(*step.reported_entries, step.reach_pages, step.next_pages);
        summary.walk_found = step.stepped_ns >= WALK_LEAST_CYCLES * cycle;
        summary.levels.push_back(step);
    }
    note_unmatched(run.tlb.reported, summary);
    if (tlb.walks_point == NO_TLB_POINT)
        return summary;
    const TlbPoint& walks = tlb.points[tlb.walks_point];
    summary.walk_pages = walks.pages;
    const TlbPointFigures& walk = summary.points[tlb.walks_point];
    summary.walk_cost_ns = walk.translation_ns;
    summary.walk_cost_cycles = walk.translation_cycles;
    summary.walks = summarise_curve(run, walks.spread_buffer, 0);
    for (std::uint32_t k : run.tlb.chains) {
        TlbChainCount count;
        count.k = k;
        const auto read = [&](std::size_t buffer, std::optional<double>& ns,
                              std::optional<double>& in_flight) {
            const Cell* cell = k_cell(run, buffer, k);
            if (cell == nullptr)
                return;
            const CellVerdict verdict = judge_cell(run, *cell);
            ns = verdict.ns_per_read;
            in_flight = verdict.reads_in_flight;
        };
        read(walks.spread_buffer, count.spread_ns, count.spread_in_flight);
        read(walks.packed_buffer, count.packed_ns, count.packed_in_flight);
        summary.chain_counts.push_back(count);
    }
    return summary;
}

std::size_t choose_walks_point(const TlbSummary& summary)
{
    if (!summary.walk_found)
        return NO_TLB_POINT;
    const double least = WALK_REACH_FACTOR * static_cast<double>(summary.levels.back().reach_pages);
    for (std::size_t i = 0; i < summary.points.size(); ++i) {
        if (static_cast<double>(summary.points[i].pages) >= least)
            return i;
    }
    return NO_TLB_POINT;
}
