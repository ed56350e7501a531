#include "tlb/tlb_setup.h"

#include <algorithm>

#include "chase_chains.h"
#include "chase_cycle.h"
#include "run/timed_run.h"
#include "tlb/tlb_grid.h"
#include "units.h"

namespace {

// Memory that the TLB map leaves to everything else: it takes at most half of what is
// available.
constexpr std::uint64_t MEMORY_SHARE_DIVISOR = 2;
// Where the memory available is not known.
constexpr std::uint64_t UNKNOWN_MEMORY_BYTES = GIB;

// The largest grid point up to `pages`, or 0.
std::uint64_t grid_top(std::uint64_t pages)
{
    const std::vector<std::uint64_t> grid = tlb_grid(pages);
    return grid.empty() ? 0 : grid.back();
}

// A buffer of lines in the memory at `bytes`, which the run's regions own.
Buffer lines_buffer(MapRun& run, unsigned char* bytes, std::uint64_t span_bytes, PageSize pages,
                    std::vector<std::uint32_t> lines)
{
    Buffer buffer;
    buffer.pages = pages;
    buffer.size_bytes = span_bytes;
    buffer.vector_form = run.settings.vector_form;
    buffer.memory.bytes = bytes;
    buffer.replay_lines = replay_lines(lines.size() * LINE_BYTES, run.replay_bytes);
    buffer.cycle = lay_cycle_through(bytes, std::move(lines), run.settings.seed, interrupted);
    return buffer;
}

// Adds a cell of K chains to the buffer and chooses its steps.
void add_cell(MapRun& run, std::size_t buffer, std::uint32_t k)
{
    Cell cell;
    cell.buffer_index = buffer;
    cell.k = k;
    cell.steps = run.settings.steps != 0
                     ? run.settings.steps
                     : calibrate_cell(run.buffers[buffer], cell, run.settings.sample_s);
    run.cells.push_back(std::move(cell));
}

// Allocates and touches a region; false with the reason in `failure`.
bool allocate_region(MapRun& run, std::uint64_t bytes, PageSize pages, std::string& failure)
{
    // --node, where the machine has several: the TLB map has one measuring CPU.
    const int node = memory_node(run.settings, run.context.nodes, 0);
    Allocation region = allocate_buffer(bytes, pages, node);
    if (region.bytes == nullptr && run.settings.node == ANY_NODE && node != ANY_NODE)
        region = allocate_buffer(bytes, pages);
    if (region.bytes == nullptr) {
        failure = "cannot allocate " + size_text(bytes) + " with " + page_size_text(pages) +
                  " pages: " + region.error;
        return false;
    }
    touch_until_interrupted(region.bytes, bytes);
    run.tlb.regions.push_back(region);
    return true;
}

}  // namespace

std::uint64_t packed_region_bytes(std::uint64_t most_pages)
{
    std::uint64_t bytes = 0;
    for (std::uint64_t pages : tlb_grid(most_pages))
        bytes += packed_span_bytes(pages);
    return bytes;
}

std::vector<std::uint64_t> tlb_most_pages(const Settings& settings, const ReportedTlbs& reported)
{
    const std::uint64_t available =
        settings.available_bytes > 0 ? settings.available_bytes : UNKNOWN_MEMORY_BYTES;
    const std::uint64_t budget = available / MEMORY_SHARE_DIVISOR;
    const auto asked = [&](PageSize pages) {
        if (settings.tlb_most_pages > 0)
            return std::min(settings.tlb_most_pages, MOST_TLB_PAGES);
        std::uint64_t entries = 0;
        for (const ReportedTlb& tlb : reported.tlbs) {
            if (tlb.pages == pages)
                entries = std::max<std::uint64_t>(entries, tlb.entries);
        }
        return std::min(MOST_TLB_PAGES, std::max(MOST_ENTRIES_FACTOR * entries,
                                                 LEAST_TLB_SPAN_BYTES / page_bytes(pages)));
    };
    // 4 KiB pages take up to half, 2 MiB pages what is left.
    std::vector<std::uint64_t> most;
    std::uint64_t left = budget;
    for (PageSize pages : settings.pages) {
        const std::uint64_t share =
            pages == PageSize::small && settings.pages.size() > 1 ? left / 2 : left;
        // A buffer's lines are numbered in 32 bits from its region's start.
        const std::uint64_t numbered = (std::uint64_t{1} << 32) / (page_bytes(pages) / LINE_BYTES);
        most.push_back(grid_top(std::min({asked(pages), share / page_bytes(pages), numbered})));
        left -= most.back() * page_bytes(pages);
    }
    // The packed controls of the largest grid come on top: the largest region gives way.
    const auto total = [&] {
        std::uint64_t bytes = packed_region_bytes(*std::max_element(most.begin(), most.end()));
        for (std::size_t i = 0; i < most.size(); ++i)
            bytes += most[i] * page_bytes(settings.pages[i]);
        return bytes;
    };
    while (total() > budget) {
        std::size_t largest = 0;
        for (std::size_t i = 1; i < most.size(); ++i) {
            if (most[i] * page_bytes(settings.pages[i]) >
                most[largest] * page_bytes(settings.pages[largest]))
                largest = i;
        }
        most[largest] = grid_top(most[largest] - 1);
    }
    return most;
}

SetUpEnd set_up_tlb_map(MapRun& run, std::string& failure)
{
    const Settings& settings = run.settings;
    TlbMap& tlb = run.tlb;
    tlb.reported = reported_tlbs();
    const bool large_pages = std::find(settings.pages.begin(), settings.pages.end(),
                                       PageSize::large) != settings.pages.end();
    tlb.packed_pages = large_pages ? PageSize::large : PageSize::small;
    const std::vector<std::uint64_t> most = tlb_most_pages(settings, tlb.reported);
    const std::uint64_t packed_most = *std::max_element(most.begin(), most.end());
    if (packed_most == 0) {
        failure = "not even " + std::to_string(FIRST_TLB_PAGES) +
                  " pages of each page size fit in half the memory available";
        return SetUpEnd::memory_unavailable;
    }
    // The packed controls: each point's lines of its own, one point for both page sizes.
    if (!allocate_region(run, packed_region_bytes(packed_most), tlb.packed_pages, failure))
        return SetUpEnd::memory_unavailable;
    std::vector<std::size_t> packed_buffers;
    std::uint64_t offset = 0;
    for (std::uint64_t pages : tlb_grid(packed_most)) {
        if (interrupted())
            return SetUpEnd::interrupted;
        packed_buffers.push_back(run.buffers.size());
        run.buffers.push_back(lines_buffer(run, tlb.regions.front().bytes + offset,
                                           packed_span_bytes(pages), tlb.packed_pages,
                                           packed_lines(pages)));
        offset += packed_span_bytes(pages);
    }
    for (std::size_t i = 0; i < settings.pages.size(); ++i) {
        TlbPageSize page_size;
        page_size.pages = settings.pages[i];
        const std::uint64_t bytes = page_bytes(page_size.pages);
        if (most[i] == 0 || !allocate_region(run, most[i] * bytes, page_size.pages, failure)) {
            if (failure.empty())
                failure = "not even " + std::to_string(FIRST_TLB_PAGES) + " " +
                          page_size_text(page_size.pages) + " pages fit in the memory left";
            return SetUpEnd::memory_unavailable;
        }
        const Allocation& region = tlb.regions.back();
        page_size.large_page_fraction = large_page_fraction(region, most[i] * bytes);
        const std::vector<std::uint64_t> grid = tlb_grid(most[i]);
        for (std::size_t point = 0; point < grid.size(); ++point) {
            if (interrupted())
                return SetUpEnd::interrupted;
            page_size.points.push_back({grid[point], run.buffers.size(), packed_buffers[point]});
            run.buffers.push_back(lines_buffer(run, region.bytes, grid[point] * bytes,
                                               page_size.pages,
                                               spread_lines(grid[point], bytes, point)));
        }
        tlb.page_sizes.push_back(std::move(page_size));
    }
    for (std::size_t buffer = 0; buffer < run.buffers.size() && !interrupted(); ++buffer)
        add_cell(run, buffer, 1);
    return interrupted() ? SetUpEnd::interrupted : SetUpEnd::all;
}

void add_chain_counts(MapRun& run, const TlbPoint& point)
{
    for (std::size_t buffer : {point.spread_buffer, point.packed_buffer}) {
        for (std::uint32_t k : run.tlb.chains) {
            // K chains need K lines.
            if (k > 1 && k <= point.pages && !interrupted())
                add_cell(run, buffer, k);
        }
    }
}

void release_tlb_map(MapRun& run)
{
    for (Allocation& region : run.tlb.regions)
        release_buffer(region);
    run.tlb.regions.clear();
}
