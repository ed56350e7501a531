#include "reports/tlb_table.h"

#include <algorithm>
#include <optional>
#include <string>

#include "reports/clock_text.h"
#include "reports/tlb_notes.h"
#include "tlb/tlb_grid.h"
#include "tlb/tlb_setup.h"
#include "units.h"
#include "verdict/tlb_reach.h"

namespace {

// "-" for none, and for a cost below nothing.
std::string figure_text(std::optional<double> value, const char* format, int width)
{
    return value >= 0 ? text_of(format, width, *value) : text_of("%*s", width, "-");
}

std::string reported_text(const ReportedTlbs& reported)
{
    if (reported.source.empty() || reported.tlbs.empty())
        return "the processor reports no TLB";
    std::string text = "the processor reports (" + reported.source + "):";
    int level = 0;
    for (const ReportedTlb& tlb : reported.tlbs) {
        text += tlb.level != level ? text_of("%s L%d ", level == 0 ? "" : ";", tlb.level) : ", ";
        level = tlb.level;
        text += text_of("%u entries for %s pages", tlb.entries, page_size_text(tlb.pages));
    }
    return text;
}

std::string level_text(const TlbLevel& level, std::uint64_t bytes_per_page)
{
    std::string text = text_of("L%d holds %llu pages (%s)", level.level,
                               static_cast<unsigned long long>(level.reach_pages),
                               size_text(level.reach_pages * bytes_per_page).c_str());
    text += text_of(", not %llu", static_cast<unsigned long long>(level.next_pages));
    if (!level.reported_entries)
        return text + "; nothing reported";
    text += text_of("; reported %u", *level.reported_entries);
    return text + (level.mismatch ? ": MISMATCH, more than a grid step away" : "");
}

void print_grid(std::FILE* out, const TlbSummary& summary)
{
    std::fprintf(out, "   pages       span  spread ns  packed ns  translation ns  cycles\n");
    for (const TlbPointFigures& point : summary.points) {
        std::fprintf(
            out, "%8llu %10s %s %s %s %s%s\n", static_cast<unsigned long long>(point.pages),
            size_text(point.span_bytes).c_str(), figure_text(point.spread_ns, "%*.2f", 10).c_str(),
            figure_text(point.packed_ns, "%*.2f", 10).c_str(),
            point.translated ? text_of("%15.2f", point.translation_ns).c_str()
                             : text_of("%15s", "-").c_str(),
            point.translated && summary.cycles_known
                ? text_of("%7.1f", point.translation_cycles).c_str()
                : text_of("%7s", "-").c_str(),
            point.spread_confirmed && point.packed_confirmed ? "" : "  unconfirmed");
    }
}

void print_walks(std::FILE* out, const TlbSummary& summary)
{
    std::fprintf(out, "a walk at %llu pages, page tables in the caches: %s ns, %s cycles\n",
                 static_cast<unsigned long long>(summary.walk_pages),
                 figure_text(summary.walk_cost_ns, "%.*f", 1).c_str(),
                 figure_text(summary.walk_cost_cycles, "%.*f", 0).c_str());
    const CurveSummary& walks = summary.walks;
    if (walks.peak_reads_in_flight > 0) {
        std::fprintf(out,
                     "walks in flight: peak %.1f at K = %u, knee K = %u; latency %.1f ns at "
                     "K = %u\n",
                     *walks.peak_reads_in_flight, walks.peak_k, walks.knee_k, *walks.latency_ns,
                     walks.latency_k);
    } else {
        std::fprintf(out, "walks in flight: no peak (too few chain counts count)\n");
    }
    std::fprintf(out, "   K  spread ns  in flight  packed ns  in flight\n");
    for (const TlbChainCount& count : summary.chain_counts) {
        std::fprintf(out, "%4u %s %s %s %s\n", count.k,
                     figure_text(count.spread_ns, "%*.2f", 10).c_str(),
                     figure_text(count.spread_in_flight, "%*.2f", 10).c_str(),
                     figure_text(count.packed_ns, "%*.2f", 10).c_str(),
                     figure_text(count.packed_in_flight, "%*.2f", 10).c_str());
    }
}

}  // namespace

void print_tlb_tables(std::FILE* out, const MapRun& run, const RunSummary& run_summary)
{
    const std::string& hypervisor = run.context.processor.hypervisor;
    std::fprintf(out, "TLB map on CPU %d; core clock %s\n", run.settings.cpus.front(),
                 clock_text(run_summary.clocks.front()).c_str());
    if (!hypervisor.empty())
        std::fprintf(out,
                     "a guest of a hypervisor (%s): a walk may read the guest's page tables and "
                     "the host's\n",
                     hypervisor.c_str());
    std::fprintf(out, "%s\n", reported_text(run.tlb.reported).c_str());
    for (std::size_t i = 0; i < run.tlb.page_sizes.size(); ++i) {
        const TlbSummary& summary = run_summary.tlb[i];
        const TlbPageSize& tlb = run.tlb.page_sizes[i];
        std::fprintf(out,
                     "\n%s pages: one chain's time per read over one line in each of N pages "
                     "(spread), and over as many lines packed on %s pages\n",
                     page_size_text(tlb.pages), page_size_text(run.tlb.packed_pages));
        print_grid(out, summary);
        for (const TlbLevel& level : summary.levels)
            std::fprintf(out, "%s; translation %s up to it\n",
                         level_text(level, page_bytes(tlb.pages)).c_str(),
                         level.cost_cycles ? text_of("%.1f cycles", *level.cost_cycles).c_str()
                                           : text_of("%.2f ns", level.cost_ns).c_str());
        if (summary.walk_pages > 0)
            print_walks(out, summary);
        for (const std::string& note : tlb_notes(summary))
            std::fprintf(out, "%s\n", note.c_str());
    }
}

void print_tlb_plan(std::FILE* out, const Settings& settings, const ReportedTlbs& reported)
{
    const std::vector<std::uint64_t> most = tlb_most_pages(settings, reported);
    std::uint64_t memory = 0;
    std::uint64_t largest = 0;
    for (std::size_t i = 0; i < settings.pages.size(); ++i) {
        const std::vector<std::uint64_t> grid = tlb_grid(most[i]);
        const std::uint64_t bytes = most[i] * page_bytes(settings.pages[i]);
        std::fprintf(out,
                     "%s pages: %zu points from %llu to %llu pages (%s), spread and packed "
                     "chains at K = 1, and K = %s where every read walks\n",
                     page_size_text(settings.pages[i]), grid.size(),
                     static_cast<unsigned long long>(FIRST_TLB_PAGES),
                     static_cast<unsigned long long>(most[i]), size_text(bytes).c_str(),
                     chain_ranges(settings.chains).c_str());
        memory += bytes;
        largest = std::max(largest, most[i]);
    }
    memory += packed_region_bytes(largest);
    std::fprintf(out,
                 "%s held at once; the rounds take at most %.0f s, after the setup (allocation, "
                 "layout and calibration)\n",
                 size_text(memory).c_str(), settings.time_budget_s);
}
