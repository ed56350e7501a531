// The sweep reads the whole buffer before every timed run. It is bound by memory
// bandwidth, so it reads 16 bytes at a time: psadbw against zero adds eight bytes into each
// 64-bit half, and four accumulators keep the additions off the critical path. The total
// of a 256 MiB buffer is below 2^36, so the 64-bit lanes never overflow and their sum
// truncated to 32 bits is exactly the byte-by-byte sum modulo 2^32.
#include <emmintrin.h>

#include <cstddef>

#include "test_buffer.h"

static_assert(TEST_BYTES % 64 == 0, "the sweep reads 64 bytes per iteration");

std::uint32_t sweep_buffer()
{
    const __m128i zero = _mm_setzero_si128();
    __m128i sum0 = zero;
    __m128i sum1 = zero;
    __m128i sum2 = zero;
    __m128i sum3 = zero;
    const auto* block = reinterpret_cast<const __m128i*>(test_buffer);
    for (std::size_t i = 0; i < TEST_BYTES / 16; i += 4) {
        sum0 = _mm_add_epi64(sum0, _mm_sad_epu8(_mm_load_si128(block + i), zero));
        sum1 = _mm_add_epi64(sum1, _mm_sad_epu8(_mm_load_si128(block + i + 1), zero));
        sum2 = _mm_add_epi64(sum2, _mm_sad_epu8(_mm_load_si128(block + i + 2), zero));
        sum3 = _mm_add_epi64(sum3, _mm_sad_epu8(_mm_load_si128(block + i + 3), zero));
    }
    const __m128i total =
        _mm_add_epi64(_mm_add_epi64(sum0, sum1), _mm_add_epi64(sum2, sum3));
    const __m128i high = _mm_unpackhi_epi64(total, total);
    return static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_add_epi64(total, high)));
}
