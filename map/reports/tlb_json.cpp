#include "reports/tlb_json.h"

#include "map_run.h"
#include "reports/json_figure.h"
#include "reports/tlb_notes.h"
#include "tlb/tlb_grid.h"
#include "verdict/clocks.h"
#include "verdict/tlb_reach.h"

namespace {

using json = nlohmann::ordered_json;

json cycles(bool known, double value)
{
    return known ? json(value) : json(nullptr);
}

json reported_json(const ReportedTlbs& reported)
{
    json entries = json::array();
    for (const ReportedTlb& tlb : reported.tlbs)
        entries.push_back({{"level", tlb.level},
                           {"page_size", pages_name(tlb.pages)},
                           {"entries", tlb.entries},
                           {"ways", tlb.ways}});
    return {{"source", reported.source}, {"entries", entries}};
}

json level_json(const TlbLevel& level, std::uint64_t bytes_per_page)
{
    return {{"level", level.level},
            {"reach_pages", level.reach_pages},
            {"reach_bytes", level.reach_pages * bytes_per_page},
            {"next_pages", level.next_pages},
            {"cost_ns", level.cost_ns},
            {"cost_cycles", json_figure(level.cost_cycles)},
            {"reported_entries", level.reported_entries ? json(*level.reported_entries) : json()},
            {"mismatch", level.mismatch}};
}

json walks_json(const TlbSummary& summary)
{
    if (summary.walk_pages == 0)
        return nullptr;
    json curve = json::array();
    for (const TlbChainCount& count : summary.chain_counts)
        curve.push_back({{"k", count.k},
                         {"ns_per_read", json_figure(count.spread_ns)},
                         {"in_flight", json_figure(count.spread_in_flight)},
                         {"control_ns_per_read", json_figure(count.packed_ns)},
                         {"control_in_flight", json_figure(count.packed_in_flight)}});
    const CurveSummary& walks = summary.walks;
    const auto k_or_null = [](std::uint32_t k) { return k == 0 ? json(nullptr) : json(k); };
    return {{"pages", summary.walk_pages},
            {"latency_ns", json_figure(walks.latency_ns)},
            {"latency_k", k_or_null(walks.latency_k)},
            {"peak", json_figure(walks.peak_reads_in_flight)},
            {"peak_k", k_or_null(walks.peak_k)},
            {"knee_k", k_or_null(walks.knee_k)},
            {"curve", curve}};
}

json page_size_json(const MapRun& run, const TlbSummary& summary, std::size_t index)
{
    const TlbPageSize& tlb = run.tlb.page_sizes[index];
    const std::uint64_t bytes_per_page = page_bytes(tlb.pages);
    json points = json::array();
    for (const TlbPointFigures& point : summary.points) {
        const bool translated = point.translated;
        points.push_back(
            {{"pages", point.pages},
             {"span_bytes", point.span_bytes},
             {"spread_ns", json_figure(point.spread_ns)},
             {"control_ns", json_figure(point.packed_ns)},
             {"translation_ns", translated ? json(point.translation_ns) : json(nullptr)},
             {"translation_cycles",
              cycles(translated && summary.cycles_known, point.translation_cycles)},
             {"spread_confirmed", point.spread_confirmed},
             {"control_confirmed", point.packed_confirmed}});
    }
    json levels = json::array();
    for (const TlbLevel& level : summary.levels)
        levels.push_back(level_json(level, bytes_per_page));
    json walk_steps = json::array();
    for (const TlbLevel& step : summary.walk_steps)
        walk_steps.push_back({{"reach_pages", step.reach_pages},
                              {"next_pages", step.next_pages},
                              {"cost_ns", step.cost_ns},
                              {"stepped_pages", step.stepped_pages},
                              {"stepped_ns", step.stepped_ns}});
    json unmatched = json::array();
    for (const UnmatchedTlb& level : summary.unmatched)
        unmatched.push_back({{"level", level.tlb.level}, {"entries", level.tlb.entries}});
    json walk = nullptr;
    if (summary.walk_pages > 0)
        walk = {{"pages", summary.walk_pages},
                {"cost_ns", summary.walk_cost_ns},
                {"cost_cycles", cycles(summary.cycles_known, summary.walk_cost_cycles)}};
    return {{"page_size", pages_name(tlb.pages)},
            {"page_bytes", bytes_per_page},
            {"large_page_fraction", json_figure(tlb.large_page_fraction)},
            {"control_page_size", pages_name(run.tlb.packed_pages)},
            {"control_line_stride_bytes", PACKED_LINE_STRIDE_BYTES},
            {"largest_pages", tlb.points.empty() ? 0 : tlb.points.back().pages},
            {"points", points},
            {"levels", levels},
            {"reported_unmatched", unmatched},
            {"walk_found", summary.walk_found},
            {"walk_steps", walk_steps},
            {"walk", walk},
            {"walks_in_flight", walks_json(summary)},
            {"notes", tlb_notes(summary)}};
}

}  // namespace

json tlb_json(const MapRun& run, const RunSummary& summary)
{
    if (!run.settings.tlb)
        return nullptr;
    json page_sizes = json::array();
    for (std::size_t i = 0; i < run.tlb.page_sizes.size(); ++i)
        page_sizes.push_back(page_size_json(run, summary.tlb[i], i));
    return {{"guest", !run.context.processor.hypervisor.empty()},
            {"clock_hz", json_figure(summary.first_cpu_clock_hz)},
            {"reported", reported_json(run.tlb.reported)},
            {"chains", run.tlb.chains},
            {"pages", page_sizes}};
}
