// The reads and writes of the chase buffer's lines in a given order, beside its chains of
// dependent reads: each address known in advance from the index array, so that the processor
// overlaps as many accesses as it can track. (The sweeps in address order are in
// line_sweeps.h.)
#pragma once

#include <cstdint>

// The sum of the first 8-byte word of the lines order[0] to order[count - 1] (line numbers, as
// lay_chase_cycle returns them): no read waits on another, the index array gives them all.
std::uint64_t read_lines_in_order(const unsigned char* lines, const std::uint32_t* order,
                                  std::uint64_t count);

// Writes `value` into the second 8-byte word of the lines order[0] to order[count - 1]: one
// store a line, its address from the index array alone, no load of a line; the chase
// pointers in the first words stay.
void write_lines_in_order(unsigned char* lines, const std::uint32_t* order, std::uint64_t count,
                          std::uint64_t value);
