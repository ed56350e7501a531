// The sweep reads the whole buffer before every timed run, in one pass from the first byte
// to the last. It is bound by memory bandwidth, so it reads 16 bytes at a time: on x86-64
// with SSE2 written out, elsewhere as the compiler vectorises the plain C++ form. The SSE2
// form is written out because the compilers' own vectorising of the plain one is slower from
// the cache (docs/performance.md, the figures behind the constants).
//
// It issues no prefetch hint: the hardware prefetcher follows a single forward stream on its
// own, and a non-temporal hint could keep the 8 MiB buffer out of the last-level cache,
// which is where mlp8 expects the sweep to leave it.
#include "sweep.h"

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

// Sums the bytes in blocks of 256 in 16 bits, which hold 256 x 255 exactly: the compiler
// turns a block into 16-byte loads with widening adds into 16-bit lanes.
std::uint32_t sum_bytes_plain(const unsigned char* bytes, std::size_t count)
{
    constexpr std::size_t BLOCK_BYTES = 256;
    std::uint32_t sum = 0;
    std::size_t i = 0;
    for (; count - i >= BLOCK_BYTES; i += BLOCK_BYTES) {
        std::uint16_t block_sum = 0;
        for (std::size_t j = 0; j < BLOCK_BYTES; ++j) {
            block_sum = static_cast<std::uint16_t>(block_sum + bytes[i + j]);
        }
        sum += block_sum;
    }
    for (; i < count; ++i) {
        sum += bytes[i];
    }
    return sum;
}

#if defined(__x86_64__)
// psadbw against zero adds eight bytes into each 64-bit half of a register, and four
// accumulators keep the additions off the critical path. A 64-bit lane gains at most
// 8 x 255 per 16 bytes, so it cannot overflow, and the lanes' total truncated to 32 bits is
// exactly the byte-by-byte sum modulo 2^32. The bytes after the last whole 16 go to the
// plain form.
std::uint32_t sum_bytes_sse2(const unsigned char* bytes, std::size_t count)
{
    const __m128i zero = _mm_setzero_si128();
    __m128i sum0 = zero;
    __m128i sum1 = zero;
    __m128i sum2 = zero;
    __m128i sum3 = zero;
    const auto* block = reinterpret_cast<const __m128i*>(bytes);
    const auto block_sum = [&](std::size_t index) {
        return _mm_sad_epu8(_mm_loadu_si128(block + index), zero);
    };
    const std::size_t blocks = count / 16;
    std::size_t i = 0;
    for (; i + 4 <= blocks; i += 4) {
        sum0 = _mm_add_epi64(sum0, block_sum(i));
        sum1 = _mm_add_epi64(sum1, block_sum(i + 1));
        sum2 = _mm_add_epi64(sum2, block_sum(i + 2));
        sum3 = _mm_add_epi64(sum3, block_sum(i + 3));
    }
    for (; i < blocks; ++i) {
        sum0 = _mm_add_epi64(sum0, block_sum(i));
    }
    const __m128i total = _mm_add_epi64(_mm_add_epi64(sum0, sum1), _mm_add_epi64(sum2, sum3));
    const __m128i high = _mm_unpackhi_epi64(total, total);
    const auto block_total =
        static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_add_epi64(total, high)));
    return block_total + sum_bytes_plain(bytes + blocks * 16, count % 16);
}
#endif

std::uint32_t sum_bytes(const unsigned char* bytes, std::size_t count)
{
#if defined(__x86_64__)
    return sum_bytes_sse2(bytes, count);
#else
    return sum_bytes_plain(bytes, count);
#endif
}
