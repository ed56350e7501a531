// Lays out the chase kernel's buffer: the lines form one random cycle, drawn from a seed so
// that a run can be repeated, and K chains start evenly spaced along it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Writes into every 64-byte line of `bytes` (a multiple of 64) the address of its successor
// on one cycle through all the lines, chosen uniformly among all cycles by the seed; returns
// the lines in cycle order, as line numbers.
std::vector<std::uint32_t> lay_chase_cycle(unsigned char* bytes, std::size_t size,
                                           std::uint64_t seed);

// Byte offsets of the starts of K chains, 1/K of the cycle apart, so that no two chains read
// the same line until one has gone 1/K of the way round.
std::vector<std::uint64_t> chase_starts(const std::vector<std::uint32_t>& cycle, std::uint32_t k);
