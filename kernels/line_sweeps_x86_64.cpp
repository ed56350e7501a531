// The sweeps of x86-64 in its three widths. The AVX2 and AVX-512 functions are built for those
// extensions alone, by their target attributes, so that the rest of the program keeps the
// baseline instruction set and runs on any x86-64 processor; line_sweeps.h calls them only
// where the processor has them. The reads take four loads a pass into four sums, so that the
// adds never hold the loads back: one line of 16-byte loads, two of 32 and four of 64; the
// prefetched reads also prefetch each line STREAM_AHEAD_BYTES ahead of its loads. The
// writes store one line a pass; the non-temporal ones need the lines 64-byte aligned.
#if defined(__x86_64__)
#include <immintrin.h>

#include "chase_chains.h"
#include "line_sweep_forms.h"

namespace {

// The line STREAM_AHEAD_BYTES on from `at`, prefetched into the first cache level. Always
// inlined: else GCC finds a function that only prefetches without effect and calls it nowhere.
[[gnu::always_inline]] inline void prefetch_ahead(const void* at)
{
    _mm_prefetch(static_cast<const char*>(at) + STREAM_AHEAD_BYTES, _MM_HINT_T0);
}

// The total of the two 64-bit lanes.
std::uint64_t lanes_total(__m128i sum)
{
    return static_cast<std::uint64_t>(_mm_cvtsi128_si64(sum)) +
           static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sum, sum)));
}

// The sweeps' reads, each line prefetched STREAM_AHEAD_BYTES ahead of its loads where Ahead.
template <bool Ahead>
[[gnu::always_inline]] inline std::uint64_t read_sse2(const unsigned char* lines,
                                                      std::uint64_t count)
{
    __m128i sum0 = _mm_setzero_si128();
    __m128i sum1 = sum0;
    __m128i sum2 = sum0;
    __m128i sum3 = sum0;
    const auto* quarter = reinterpret_cast<const __m128i*>(lines);
    for (std::uint64_t line = 0; line < count; ++line, quarter += 4) {
        if constexpr (Ahead)
            prefetch_ahead(quarter);
        sum0 = _mm_add_epi64(sum0, _mm_loadu_si128(quarter));
        sum1 = _mm_add_epi64(sum1, _mm_loadu_si128(quarter + 1));
        sum2 = _mm_add_epi64(sum2, _mm_loadu_si128(quarter + 2));
        sum3 = _mm_add_epi64(sum3, _mm_loadu_si128(quarter + 3));
    }
    return lanes_total(_mm_add_epi64(_mm_add_epi64(sum0, sum1), _mm_add_epi64(sum2, sum3)));
}

template <bool Ahead>
[[gnu::always_inline]] inline __attribute__((target("avx2"))) std::uint64_t read_avx2(
    const unsigned char* lines, std::uint64_t count)
{
    __m256i sum0 = _mm256_setzero_si256();
    __m256i sum1 = sum0;
    __m256i sum2 = sum0;
    __m256i sum3 = sum0;
    const auto* half = reinterpret_cast<const __m256i*>(lines);
    std::uint64_t line = 0;
    for (; count - line >= 2; line += 2, half += 4) {
        if constexpr (Ahead) {
            prefetch_ahead(half);
            prefetch_ahead(half + 2);
        }
        sum0 = _mm256_add_epi64(sum0, _mm256_loadu_si256(half));
        sum1 = _mm256_add_epi64(sum1, _mm256_loadu_si256(half + 1));
        sum2 = _mm256_add_epi64(sum2, _mm256_loadu_si256(half + 2));
        sum3 = _mm256_add_epi64(sum3, _mm256_loadu_si256(half + 3));
    }
    if (line < count) {
        if constexpr (Ahead)
            prefetch_ahead(half);
        sum0 = _mm256_add_epi64(sum0, _mm256_loadu_si256(half));
        sum1 = _mm256_add_epi64(sum1, _mm256_loadu_si256(half + 1));
    }
    const __m256i total =
        _mm256_add_epi64(_mm256_add_epi64(sum0, sum1), _mm256_add_epi64(sum2, sum3));
    return lanes_total(
        _mm_add_epi64(_mm256_castsi256_si128(total), _mm256_extracti128_si256(total, 1)));
}

template <bool Ahead>
[[gnu::always_inline]] inline __attribute__((target("avx512f"))) std::uint64_t read_avx512(
    const unsigned char* lines, std::uint64_t count)
{
    __m512i sum0 = _mm512_setzero_si512();
    __m512i sum1 = sum0;
    __m512i sum2 = sum0;
    __m512i sum3 = sum0;
    const auto* line_words = reinterpret_cast<const __m512i*>(lines);
    std::uint64_t line = 0;
    for (; count - line >= 4; line += 4, line_words += 4) {
        if constexpr (Ahead) {
            prefetch_ahead(line_words);
            prefetch_ahead(line_words + 1);
            prefetch_ahead(line_words + 2);
            prefetch_ahead(line_words + 3);
        }
        sum0 = _mm512_add_epi64(sum0, _mm512_loadu_si512(line_words));
        sum1 = _mm512_add_epi64(sum1, _mm512_loadu_si512(line_words + 1));
        sum2 = _mm512_add_epi64(sum2, _mm512_loadu_si512(line_words + 2));
        sum3 = _mm512_add_epi64(sum3, _mm512_loadu_si512(line_words + 3));
    }
    for (; line < count; ++line, ++line_words) {
        if constexpr (Ahead)
            prefetch_ahead(line_words);
        sum0 = _mm512_add_epi64(sum0, _mm512_loadu_si512(line_words));
    }
    // Through memory: GCC 12's _mm512_reduce_add_epi64 warns of an uninitialized value.
    std::uint64_t lanes[8];
    _mm512_storeu_si512(
        lanes, _mm512_add_epi64(_mm512_add_epi64(sum0, sum1), _mm512_add_epi64(sum2, sum3)));
    std::uint64_t total = 0;
    for (std::uint64_t lane : lanes) {
        total += lane;
    }
    return total;
}

}  // namespace

std::uint64_t stream_reads_sse2(const unsigned char* lines, std::uint64_t count)
{
    return read_sse2<false>(lines, count);
}

std::uint64_t prefetched_stream_reads_sse2(const unsigned char* lines, std::uint64_t count)
{
    return read_sse2<true>(lines, count);
}

void stream_writes_sse2(unsigned char* lines, std::uint64_t count, std::uint64_t value)
{
    const __m128i words = _mm_set1_epi64x(static_cast<long long>(value));
    auto* quarter = reinterpret_cast<__m128i*>(lines);
    for (std::uint64_t line = 0; line < count; ++line, quarter += 4) {
        _mm_storeu_si128(quarter, words);
        _mm_storeu_si128(quarter + 1, words);
        _mm_storeu_si128(quarter + 2, words);
        _mm_storeu_si128(quarter + 3, words);
    }
}

void stream_writes_nontemporal_sse2(unsigned char* lines, std::uint64_t count, std::uint64_t value)
{
    const __m128i words = _mm_set1_epi64x(static_cast<long long>(value));
    auto* quarter = reinterpret_cast<__m128i*>(lines);
    for (std::uint64_t line = 0; line < count; ++line, quarter += 4) {
        _mm_stream_si128(quarter, words);
        _mm_stream_si128(quarter + 1, words);
        _mm_stream_si128(quarter + 2, words);
        _mm_stream_si128(quarter + 3, words);
    }
    // Non-temporal stores are weakly ordered: later stores must not pass them.
    _mm_sfence();
}

__attribute__((target("avx2"))) std::uint64_t stream_reads_avx2(const unsigned char* lines,
                                                                std::uint64_t count)
{
    return read_avx2<false>(lines, count);
}

__attribute__((target("avx2"))) std::uint64_t prefetched_stream_reads_avx2(
    const unsigned char* lines, std::uint64_t count)
{
    return read_avx2<true>(lines, count);
}

__attribute__((target("avx2"))) void stream_writes_avx2(unsigned char* lines, std::uint64_t count,
                                                        std::uint64_t value)
{
    const __m256i words = _mm256_set1_epi64x(static_cast<long long>(value));
    auto* half = reinterpret_cast<__m256i*>(lines);
    for (std::uint64_t line = 0; line < count; ++line, half += 2) {
        _mm256_storeu_si256(half, words);
        _mm256_storeu_si256(half + 1, words);
    }
}

__attribute__((target("avx2"))) void stream_writes_nontemporal_avx2(unsigned char* lines,
                                                                    std::uint64_t count,
                                                                    std::uint64_t value)
{
    const __m256i words = _mm256_set1_epi64x(static_cast<long long>(value));
    auto* half = reinterpret_cast<__m256i*>(lines);
    for (std::uint64_t line = 0; line < count; ++line, half += 2) {
        _mm256_stream_si256(half, words);
        _mm256_stream_si256(half + 1, words);
    }
    _mm_sfence();
}

__attribute__((target("avx512f"))) std::uint64_t stream_reads_avx512(const unsigned char* lines,
                                                                     std::uint64_t count)
{
    return read_avx512<false>(lines, count);
}

__attribute__((target("avx512f"))) std::uint64_t prefetched_stream_reads_avx512(
    const unsigned char* lines, std::uint64_t count)
{
    return read_avx512<true>(lines, count);
}

__attribute__((target("avx512f"))) void stream_writes_avx512(unsigned char* lines,
                                                             std::uint64_t count,
                                                             std::uint64_t value)
{
    const __m512i words = _mm512_set1_epi64(static_cast<long long>(value));
    auto* line_words = reinterpret_cast<__m512i*>(lines);
    for (std::uint64_t line = 0; line < count; ++line, ++line_words) {
        _mm512_storeu_si512(line_words, words);
    }
}

__attribute__((target("avx512f"))) void stream_writes_nontemporal_avx512(unsigned char* lines,
                                                                         std::uint64_t count,
                                                                         std::uint64_t value)
{
    const __m512i words = _mm512_set1_epi64(static_cast<long long>(value));
    auto* line_words = reinterpret_cast<__m512i*>(lines);
    for (std::uint64_t line = 0; line < count; ++line, ++line_words) {
        _mm512_stream_si512(line_words, words);
    }
    _mm_sfence();
}
#endif
