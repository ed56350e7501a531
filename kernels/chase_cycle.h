// Lays out the chase kernel's buffer: the lines form one random cycle, drawn from a seed so
// that a run can be repeated, and K chains start evenly spaced along it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Writes into every 64-byte line of `bytes` (a multiple of 64) the address of its successor
// on one cycle through all the lines, chosen uniformly among all cycles by the seed; returns
// the lines in cycle order, as line numbers. A large buffer's layout takes seconds: it asks
// `stop`, where given, between pieces of LAYOUT_PIECE_LINES lines, and returns nothing as soon
// as it answers true, leaving the buffer half laid out.
inline constexpr std::uint32_t LAYOUT_PIECE_LINES = std::uint32_t{1} << 18;
std::vector<std::uint32_t> lay_chase_cycle(unsigned char* bytes, std::size_t size,
                                           std::uint64_t seed, bool (*stop)() = nullptr);

// The same through the given lines of `bytes` alone (line numbers, 64 bytes a line), which
// may lie anywhere in it: a cycle that touches one line of each page, say. Returns them in
// the cycle's order, the first line given leading.
std::vector<std::uint32_t> lay_cycle_through(unsigned char* bytes, std::vector<std::uint32_t> lines,
                                             std::uint64_t seed, bool (*stop)() = nullptr);

// Each line's successor on the cycle that lay_chase_cycle returned: successor[cycle[i]] is
// cycle[i + 1], and the last line's the first. A write over the lines destroys their chase
// pointers; with this a caller can write them back.
std::vector<std::uint32_t> successors_of(const std::vector<std::uint32_t>& cycle);

// Writes back the chase pointers of lines first to first + count - 1, as lay_chase_cycle laid
// them out: into each line's first word the address of its successor.
void restore_chase_lines(unsigned char* lines, const std::uint32_t* successor, std::uint64_t first,
                         std::uint64_t count);

// Where on a cycle of `lines` chain `chain` of K starts: the chains start 1/K of the cycle
// apart, so that no two read the same line until one has gone 1/K of the way round.
inline std::uint64_t chain_start(std::uint64_t lines, std::uint32_t k, std::uint32_t chain)
{
    return lines * chain / k;
}
