// The plain data of a TLB map (mlp-map --tlb): for each page size, a grid of page counts,
// each with a buffer of spread chains and one of packed control chains (tlb_grid.h), and the
// chain counts at the point where every read walks the page tables.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "system/reported_tlbs.h"
#include "system/system.h"

inline constexpr std::size_t NO_TLB_POINT = static_cast<std::size_t>(-1);

// One point of the grid: the run's buffers that measure it.
struct TlbPoint {
    std::uint64_t pages = 0;
    std::size_t spread = 0;  // index into the run's buffers
    std::size_t packed = 0;
};

struct TlbPageSize {
    PageSize pages = PageSize::small;
    std::vector<TlbPoint> points;
    std::size_t walks_point = NO_TLB_POINT;  // where the chain counts were measured
    double large_page_fraction = -1;         // of the spread chains' region; negative: not known
    std::vector<std::string> notes;          // what could not be measured, and why
};

struct TlbMap {
    std::vector<TlbPageSize> page_sizes;
    PageSize packed_pages = PageSize::large;
    std::vector<std::uint32_t> chains;  // of the walks in flight
    ReportedTlbs reported;
    // The memory the buffers lie in: the spread chains' region of each page size and the
    // packed controls' region. The buffers' own allocations point into these.
    std::vector<Allocation> regions;
};
