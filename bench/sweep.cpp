// The sweep reads the whole buffer before every timed run. It is bound by memory
// bandwidth, so it reads 16 bytes at a time: psadbw against zero adds eight bytes into each
// 64-bit half, and four accumulators keep the additions off the critical path. The total
// of a 256 MiB buffer is below 2^36, so the 64-bit lanes never overflow and their sum
// truncated to 32 bits is exactly the byte-by-byte sum modulo 2^32.
//
// It walks the buffer in chunks, from the first to the last, and reads the two halves of
// each chunk side by side. From main memory two streams megabytes apart read about 10 %
// faster than one (benchmarks/, sweep_vs_memcmp); smaller halves lose that gain.
#include <emmintrin.h>

#include <algorithm>
#include <cstddef>

#include "test_buffer.h"

namespace {

constexpr std::size_t HALF_CHUNK_BYTES =
    std::min<std::size_t>(std::size_t{2} << 20, TEST_BYTES / 2);
constexpr std::size_t HALF_CHUNK_BLOCKS = HALF_CHUNK_BYTES / 16;

static_assert(TEST_BYTES % (2 * HALF_CHUNK_BYTES) == 0 && HALF_CHUNK_BYTES % 32 == 0,
              "the sweep reads whole chunks, 32 bytes of each half per iteration");

}  // namespace

std::uint32_t sweep_buffer()
{
    const __m128i zero = _mm_setzero_si128();
    __m128i sum0 = zero;
    __m128i sum1 = zero;
    __m128i sum2 = zero;
    __m128i sum3 = zero;
    const auto* block = reinterpret_cast<const __m128i*>(test_buffer);
    for (std::size_t chunk = 0; chunk < TEST_BYTES / 16; chunk += 2 * HALF_CHUNK_BLOCKS) {
        const __m128i* first_half = block + chunk;
        const __m128i* second_half = first_half + HALF_CHUNK_BLOCKS;
        for (std::size_t i = 0; i < HALF_CHUNK_BLOCKS; i += 2) {
            sum0 = _mm_add_epi64(sum0, _mm_sad_epu8(_mm_load_si128(first_half + i), zero));
            sum1 = _mm_add_epi64(sum1, _mm_sad_epu8(_mm_load_si128(second_half + i), zero));
            sum2 = _mm_add_epi64(sum2, _mm_sad_epu8(_mm_load_si128(first_half + i + 1), zero));
            sum3 = _mm_add_epi64(sum3, _mm_sad_epu8(_mm_load_si128(second_half + i + 1), zero));
        }
    }
    const __m128i total =
        _mm_add_epi64(_mm_add_epi64(sum0, sum1), _mm_add_epi64(sum2, sum3));
    const __m128i high = _mm_unpackhi_epi64(total, total);
    return static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_add_epi64(total, high)));
}
