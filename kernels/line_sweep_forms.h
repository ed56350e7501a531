// The functions of each form of the sweeps over the lines (line_sweeps.h chooses among them),
// each under its own name, so that the machine-code guard finds its loop.
#pragma once

#include <cstddef>
#include <cstdint>

#include "memory_units.h"

// How far ahead of its loads each line of a prefetched streaming read is prefetched, in bytes:
// one 4 KiB page of lines.
inline constexpr std::uint64_t STREAM_AHEAD_BYTES = SMALL_PAGE_BYTES;

std::uint64_t stream_reads_plain(const unsigned char* lines, std::uint64_t count);
std::uint64_t prefetched_stream_reads_plain(const unsigned char* lines, std::uint64_t count);
void stream_writes_plain(unsigned char* lines, std::uint64_t count, std::uint64_t value);

#if defined(__x86_64__)
std::uint64_t stream_reads_sse2(const unsigned char* lines, std::uint64_t count);
std::uint64_t prefetched_stream_reads_sse2(const unsigned char* lines, std::uint64_t count);
void stream_writes_sse2(unsigned char* lines, std::uint64_t count, std::uint64_t value);
void stream_writes_nontemporal_sse2(unsigned char* lines, std::uint64_t count, std::uint64_t value);

std::uint64_t stream_reads_avx2(const unsigned char* lines, std::uint64_t count);
std::uint64_t prefetched_stream_reads_avx2(const unsigned char* lines, std::uint64_t count);
void stream_writes_avx2(unsigned char* lines, std::uint64_t count, std::uint64_t value);
void stream_writes_nontemporal_avx2(unsigned char* lines, std::uint64_t count, std::uint64_t value);

std::uint64_t stream_reads_avx512(const unsigned char* lines, std::uint64_t count);
std::uint64_t prefetched_stream_reads_avx512(const unsigned char* lines, std::uint64_t count);
void stream_writes_avx512(unsigned char* lines, std::uint64_t count, std::uint64_t value);
void stream_writes_nontemporal_avx512(unsigned char* lines, std::uint64_t count,
                                      std::uint64_t value);
#elif defined(__aarch64__)
std::uint64_t stream_reads_neon(const unsigned char* lines, std::uint64_t count);
std::uint64_t prefetched_stream_reads_neon(const unsigned char* lines, std::uint64_t count);
void stream_writes_neon(unsigned char* lines, std::uint64_t count, std::uint64_t value);
void stream_writes_nontemporal_neon(unsigned char* lines, std::uint64_t count, std::uint64_t value);

std::uint64_t stream_reads_sve(const unsigned char* lines, std::uint64_t count);
std::uint64_t prefetched_stream_reads_sve(const unsigned char* lines, std::uint64_t count);
void stream_writes_sve(unsigned char* lines, std::uint64_t count, std::uint64_t value);
void stream_writes_nontemporal_sve(unsigned char* lines, std::uint64_t count, std::uint64_t value);
// The bytes of one SVE vector on this processor.
std::size_t sve_vector_bytes();
#endif
