// The forms of the sweep: each returns the sum of count bytes modulo 2^32, reading them from
// the first to the last. sum_bytes runs the one for this processor; the programs' sweep
// (sweep_buffer, test_buffer.h) and mlp-map's call it.
#pragma once

#include <cstddef>
#include <cstdint>

// Plain C++, for every processor; the compiler vectorises it.
std::uint32_t sum_bytes_plain(const unsigned char* bytes, std::size_t count);

#if defined(__x86_64__)
// SSE2: 16 bytes to an instruction.
std::uint32_t sum_bytes_sse2(const unsigned char* bytes, std::size_t count);
#endif

// The form for this processor.
std::uint32_t sum_bytes(const unsigned char* bytes, std::size_t count);
