// Where the TLB map's chains go: the grid of page counts, and the lines that the spread chains
// and their packed control touch.
//
// The spread chains touch one line in each of N pages, in a random cycle of the pages; each
// page's line lies at another offset, so that the lines spread over the cache's sets as a
// packed buffer's do. The packed control touches as many lines on as few pages as it can: the
// same cache footprint, almost no translation. The two differ by what the translation costs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "system/system.h"

// The grid: FIRST_TLB_PAGES pages and on, TLB_POINTS_PER_OCTAVE points to each doubling.
inline constexpr std::uint64_t FIRST_TLB_PAGES = 8;
inline constexpr int TLB_POINTS_PER_OCTAVE = 4;
// The most pages of the grid: each point's spread chains take their own line of each page,
// and a 4 KiB page has 64 lines, so the grid has at most 64 points.
inline constexpr std::uint64_t MOST_TLB_PAGES = std::uint64_t{1} << 18;

std::uint64_t page_bytes(PageSize pages);

// The grid's page counts from FIRST_TLB_PAGES up to most_pages (at most MOST_TLB_PAGES):
// FIRST_TLB_PAGES x 2^(i / TLB_POINTS_PER_OCTAVE), rounded.
std::vector<std::uint64_t> tlb_grid(std::uint64_t most_pages);

// The lines (64 bytes each, numbered from the region's start) of the spread chains of grid
// point `point` over `pages` pages of `page_bytes`: in page p, line (p + point) of the page,
// round its lines. Consecutive pages take consecutive offsets, over all of a 4 KiB page's
// sets of a cache indexed by the page offset, and no two grid points share a line.
std::vector<std::uint32_t> spread_lines(std::uint64_t pages, std::uint64_t page_bytes,
                                        std::size_t point);

// The lines of a packed control of `lines` lines: every other line, the even ones in one
// 4 KiB piece and the odd ones in the next, so that the lines cover a 4 KiB page's offsets
// evenly as the spread chains' do, and, as for theirs, no line's neighbour in its pair of
// lines is read (a processor may fetch the pair together).
std::vector<std::uint32_t> packed_lines(std::uint64_t lines);
inline constexpr std::uint64_t PACKED_LINE_STRIDE_BYTES = 128;

// The bytes a packed control of `lines` lines spans, whole 8 KiB pieces.
std::uint64_t packed_span_bytes(std::uint64_t lines);
