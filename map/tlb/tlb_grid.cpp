#include "tlb/tlb_grid.h"

#include "chase_chains.h"

namespace {

// 2^(i / 4) for i = 0 to 3: plain constants, so that the program needs no mathematics library.
constexpr double QUARTER_OCTAVES[TLB_POINTS_PER_OCTAVE] = {1.0, 1.189207115002721,
                                                           1.4142135623730951, 1.681792830507429};
constexpr std::uint64_t LINES_PER_PIECE = SMALL_PAGE_BYTES / LINE_BYTES;

}  // namespace

std::uint64_t page_bytes(PageSize pages)
{
    return pages == PageSize::large ? std::uint64_t{2} << 20 : SMALL_PAGE_BYTES;
}

std::vector<std::uint64_t> tlb_grid(std::uint64_t most_pages)
{
    std::vector<std::uint64_t> grid;
    for (int i = 0;; ++i) {
        const std::uint64_t octave = FIRST_TLB_PAGES << (i / TLB_POINTS_PER_OCTAVE);
        const auto pages = static_cast<std::uint64_t>(
            static_cast<double>(octave) * QUARTER_OCTAVES[i % TLB_POINTS_PER_OCTAVE] + 0.5);
        if (pages > most_pages || pages > MOST_TLB_PAGES)
            return grid;
        grid.push_back(pages);
    }
}

std::vector<std::uint32_t> spread_lines(std::uint64_t pages, std::uint64_t page_bytes,
                                        std::size_t point)
{
    const std::uint64_t lines_per_page = page_bytes / LINE_BYTES;
    std::vector<std::uint32_t> lines(pages);
    for (std::uint64_t page = 0; page < pages; ++page)
        lines[page] =
            static_cast<std::uint32_t>(page * lines_per_page + (page + point) % lines_per_page);
    return lines;
}

std::vector<std::uint32_t> packed_lines(std::uint64_t lines)
{
    constexpr std::uint64_t USED_PER_PIECE = LINES_PER_PIECE / 2;
    std::vector<std::uint32_t> packed(lines);
    for (std::uint64_t i = 0; i < lines; ++i) {
        const std::uint64_t piece = i / USED_PER_PIECE;
        packed[i] = static_cast<std::uint32_t>(piece * LINES_PER_PIECE + 2 * (i % USED_PER_PIECE) +
                                               piece % 2);
    }
    return packed;
}

std::uint64_t packed_span_bytes(std::uint64_t lines)
{
    constexpr std::uint64_t PAIR_LINES = LINES_PER_PIECE;  // two pieces of which half is read
    const std::uint64_t pairs = (lines + PAIR_LINES - 1) / PAIR_LINES;
    return pairs * 2 * SMALL_PAGE_BYTES;
}
