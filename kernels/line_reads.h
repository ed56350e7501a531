// The reads and writes of the chase buffer's lines in a given order, beside its chains of
// dependent reads: each address known in advance from the index array, so that the processor
// overlaps as many accesses as it can track. (The sweeps in address order are in
// line_sweeps.h.)
//
// Each access is announced READ_AHEAD_LINES accesses before it by a prefetch of its line, from a
// second index array that runs that far ahead in the same order, and then made. A prefetch
// leaves the reorder buffer at once, where a load that misses holds it until its line comes:
// loads alone, as many as the core tracks, keep fewer lines in flight than the same core's chains
// of dependent reads do, and the reads announced keep as many as the memory takes
// (docs/performance.md, run 28).
#pragma once

#include <cstdint>

// How far ahead of its read a line is prefetched: as many lines as the chains' largest count.
inline constexpr std::uint64_t READ_AHEAD_LINES = 128;

// The sum of the first 8-byte word of the lines order[0] to order[count - 1] (line numbers, as
// lay_chase_cycle returns them), with a prefetch of line ahead[i] beside the read of line
// order[i]: given the same order READ_AHEAD_LINES positions on as `ahead`, each line is
// prefetched that many reads before it is read. No read waits on another: the index arrays
// give them all.
std::uint64_t read_lines_in_order(const unsigned char* lines, const std::uint32_t* order,
                                  const std::uint32_t* ahead, std::uint64_t count);

// Writes `value` into the second 8-byte word of the lines order[0] to order[count - 1]: one
// store a line, its address from the index array alone, no load of a line; the chase
// pointers in the first words stay. Beside the store to line order[i], line ahead[i] is
// prefetched for writing, as for the reads.
void write_lines_in_order(unsigned char* lines, const std::uint32_t* order,
                          const std::uint32_t* ahead, std::uint64_t count, std::uint64_t value);
