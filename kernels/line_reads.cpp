#include "line_reads.h"

#include <cstring>

#include "chase_chains.h"

#if defined(__x86_64__)
#include <emmintrin.h>
#elif defined(__aarch64__)
#include <arm_neon.h>
#endif

namespace {

std::uint64_t word_at(const unsigned char* bytes)
{
    std::uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

}  // namespace

// Eight reads a pass, so that the loop's own instructions stay few beside the loads; four
// accumulators, so that the additions never wait long on one another. Each address comes
// from the index array alone.
std::uint64_t read_lines_in_order(const unsigned char* lines, const std::uint32_t* order,
                                  std::uint64_t count)
{
    const auto line_word = [lines, order](std::uint64_t i) {
        return word_at(lines + std::uint64_t{order[i]} * CHASE_LINE_BYTES);
    };
    std::uint64_t sum0 = 0;
    std::uint64_t sum1 = 0;
    std::uint64_t sum2 = 0;
    std::uint64_t sum3 = 0;
    std::uint64_t i = 0;
    for (; count - i >= 8; i += 8) {
        sum0 += line_word(i);
        sum1 += line_word(i + 1);
        sum2 += line_word(i + 2);
        sum3 += line_word(i + 3);
        sum0 += line_word(i + 4);
        sum1 += line_word(i + 5);
        sum2 += line_word(i + 6);
        sum3 += line_word(i + 7);
    }
    for (; i < count; ++i) {
        sum0 += line_word(i);
    }
    return sum0 + sum1 + sum2 + sum3;
}

// GCC 12 at -O2 keeps this loop to one 8-byte load an instruction: hence the vector forms.
std::uint64_t stream_lines_plain(const unsigned char* lines, std::uint64_t count)
{
    std::uint64_t sum = 0;
    const std::uint64_t words = count * (CHASE_LINE_BYTES / sizeof sum);
    for (std::uint64_t i = 0; i < words; ++i) {
        sum += word_at(lines + i * sizeof sum);
    }
    return sum;
}

// Both vector forms add each 16-byte quarter of a line into its own accumulator, as two
// 64-bit lanes: the total of the lanes is the plain form's sum.
#if defined(__x86_64__)
std::uint64_t stream_lines_sse2(const unsigned char* lines, std::uint64_t count)
{
    __m128i sum0 = _mm_setzero_si128();
    __m128i sum1 = sum0;
    __m128i sum2 = sum0;
    __m128i sum3 = sum0;
    const auto* quarter = reinterpret_cast<const __m128i*>(lines);
    for (std::uint64_t line = 0; line < count; ++line, quarter += 4) {
        sum0 = _mm_add_epi64(sum0, _mm_loadu_si128(quarter));
        sum1 = _mm_add_epi64(sum1, _mm_loadu_si128(quarter + 1));
        sum2 = _mm_add_epi64(sum2, _mm_loadu_si128(quarter + 2));
        sum3 = _mm_add_epi64(sum3, _mm_loadu_si128(quarter + 3));
    }
    const __m128i total = _mm_add_epi64(_mm_add_epi64(sum0, sum1), _mm_add_epi64(sum2, sum3));
    return static_cast<std::uint64_t>(_mm_cvtsi128_si64(total)) +
           static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(total, total)));
}
#elif defined(__aarch64__)
std::uint64_t stream_lines_neon(const unsigned char* lines, std::uint64_t count)
{
    uint64x2_t sum0 = vdupq_n_u64(0);
    uint64x2_t sum1 = sum0;
    uint64x2_t sum2 = sum0;
    uint64x2_t sum3 = sum0;
    const auto* words = reinterpret_cast<const std::uint64_t*>(lines);
    for (std::uint64_t line = 0; line < count; ++line, words += 8) {
        sum0 = vaddq_u64(sum0, vld1q_u64(words));
        sum1 = vaddq_u64(sum1, vld1q_u64(words + 2));
        sum2 = vaddq_u64(sum2, vld1q_u64(words + 4));
        sum3 = vaddq_u64(sum3, vld1q_u64(words + 6));
    }
    return vaddvq_u64(vaddq_u64(vaddq_u64(sum0, sum1), vaddq_u64(sum2, sum3)));
}
#endif
