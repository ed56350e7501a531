// Sets up a TLB map before anything is timed: the regions of memory, a buffer of spread chains
// and one of packed chains at each point of the grid, and their cells with their steps.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "map_run.h"
#include "run/buffers.h"

// The grid of a page size goes on, by default, to MOST_ENTRIES_FACTOR times the most entries
// the processor reports for it, and to LEAST_TLB_SPAN_BYTES of its pages at the least: a
// guest's pages come from its host at their first touch, slowly (docs/performance.md), and
// memory beyond the last TLB's reach shows nothing new.
inline constexpr std::uint64_t MOST_ENTRIES_FACTOR = 4;
inline constexpr std::uint64_t LEAST_TLB_SPAN_BYTES = std::uint64_t{1} << 30;

// The most pages of the grid of each page size of settings.pages: --tlb-pages, or the default
// above; never more than fit, with the packed controls, in half the memory available (4 KiB
// pages first), nor more than MOST_TLB_PAGES. 0 where not even the first point fits.
std::vector<std::uint64_t> tlb_most_pages(const Settings& settings, const ReportedTlbs& reported);

// The bytes of the packed controls of a grid up to most_pages: each point's own lines.
std::uint64_t packed_region_bytes(std::uint64_t most_pages);

// Sets up run.tlb and its buffers, and a K = 1 cell for each buffer, calibrated. Stops at an
// interrupt, or with the reason in `failure` when memory cannot be had.
SetUpEnd set_up_tlb_map(MapRun& run, std::string& failure);

// Adds to both buffers of the point a cell for each chain count of run.tlb.chains but 1, which
// the grid measures, and none more than the point's pages; calibrated.
void add_chain_counts(MapRun& run, const TlbPoint& point);

void release_tlb_map(MapRun& run);
