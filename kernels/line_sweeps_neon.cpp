// The sweeps of 64-bit ARM's NEON: 16-byte loads and stores, four to a line. The reads add
// each quarter of a line into its own sum (the prefetched reads prefetch each line
// STREAM_AHEAD_BYTES ahead); the non-temporal writes store pairs of q registers
// with stnp, which C++ names no intrinsic for.
#if defined(__aarch64__)
#include <arm_neon.h>

#include "chase_chains.h"
#include "line_sweep_forms.h"

namespace {

template <bool Ahead>
[[gnu::always_inline]] inline std::uint64_t read_neon(const unsigned char* lines,
                                                      std::uint64_t count)
{
    uint64x2_t sum0 = vdupq_n_u64(0);
    uint64x2_t sum1 = sum0;
    uint64x2_t sum2 = sum0;
    uint64x2_t sum3 = sum0;
    const auto* words = reinterpret_cast<const std::uint64_t*>(lines);
    for (std::uint64_t line = 0; line < count; ++line, words += 8) {
        if constexpr (Ahead)
            __builtin_prefetch(reinterpret_cast<const unsigned char*>(words) + STREAM_AHEAD_BYTES,
                               0, 3);
        sum0 = vaddq_u64(sum0, vld1q_u64(words));
        sum1 = vaddq_u64(sum1, vld1q_u64(words + 2));
        sum2 = vaddq_u64(sum2, vld1q_u64(words + 4));
        sum3 = vaddq_u64(sum3, vld1q_u64(words + 6));
    }
    return vaddvq_u64(vaddq_u64(vaddq_u64(sum0, sum1), vaddq_u64(sum2, sum3)));
}

}  // namespace

std::uint64_t stream_reads_neon(const unsigned char* lines, std::uint64_t count)
{
    return read_neon<false>(lines, count);
}

std::uint64_t prefetched_stream_reads_neon(const unsigned char* lines, std::uint64_t count)
{
    return read_neon<true>(lines, count);
}

void stream_writes_neon(unsigned char* lines, std::uint64_t count, std::uint64_t value)
{
    const uint64x2_t pair = vdupq_n_u64(value);
    auto* words = reinterpret_cast<std::uint64_t*>(lines);
    for (std::uint64_t line = 0; line < count; ++line, words += 8) {
        vst1q_u64(words, pair);
        vst1q_u64(words + 2, pair);
        vst1q_u64(words + 4, pair);
        vst1q_u64(words + 6, pair);
    }
}

void stream_writes_nontemporal_neon(unsigned char* lines, std::uint64_t count, std::uint64_t value)
{
    const uint64x2_t pair = vdupq_n_u64(value);
    for (std::uint64_t line = 0; line < count; ++line, lines += LINE_BYTES) {
        asm volatile("stnp %q1, %q1, [%0]\n\tstnp %q1, %q1, [%0, #32]"
                     :
                     : "r"(lines), "w"(pair)
                     : "memory");
    }
}
#endif
