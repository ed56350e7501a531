// Two more ways to read the lines of the chase buffer, beside its chains of dependent reads:
// every line in a given order with each address known in advance, so that the processor
// overlaps as many reads as it can track, and every line in address order with the widest
// plain loads, so that the hardware prefetchers help. Each returns a sum of what it read, so
// that the loads stay.
#pragma once

#include <cstdint>

// The sum of the first 8-byte word of the lines order[0] to order[count - 1] (line numbers, as
// lay_chase_cycle returns them): no read waits on another, the index array gives them all.
std::uint64_t read_lines_in_order(const unsigned char* lines, const std::uint32_t* order,
                                  std::uint64_t count);

// The forms of the streaming read: each returns the sum, modulo 2^64, of the 8-byte words of
// the first `count` 64-byte lines, read from the first to the last.

// Plain C++, for every processor.
std::uint64_t stream_lines_plain(const unsigned char* lines, std::uint64_t count);

#if defined(__x86_64__)
// SSE2: four 16-byte loads to a line.
std::uint64_t stream_lines_sse2(const unsigned char* lines, std::uint64_t count);
#elif defined(__aarch64__)
// NEON: four 16-byte loads to a line.
std::uint64_t stream_lines_neon(const unsigned char* lines, std::uint64_t count);
#endif

// The form for this processor, called directly: the machine-code guard reads that form's loop.
inline std::uint64_t stream_lines(const unsigned char* lines, std::uint64_t count)
{
#if defined(__x86_64__)
    return stream_lines_sse2(lines, count);
#elif defined(__aarch64__)
    return stream_lines_neon(lines, count);
#else
    return stream_lines_plain(lines, count);
#endif
}
