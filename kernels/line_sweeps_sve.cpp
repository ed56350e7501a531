// The sweeps of 64-bit ARM's SVE, whose vector length, 16 to 256 bytes, only the processor
// knows: whole vectors over the lines, the last one predicated where the lines end within
// it. This file alone is built for SVE (CMakeLists.txt): Clang 14's arm_sve.h needs it for a
// whole file, not a function's target attribute. So it defines these functions only, and
// includes no header with inline functions that the linker could take from here for code that
// runs where SVE does not.
#if defined(__aarch64__)
#include <arm_sve.h>

#include "line_sweep_forms.h"

namespace {

constexpr std::uint64_t WORDS_PER_LINE = 8;

// Four vectors a pass, each into its own sum (and where Ahead prefetched STREAM_AHEAD_BYTES
// ahead, each vector's bytes as one, however many lines they span), then the rest a vector at
// a time.
template <bool Ahead>
[[gnu::always_inline]] inline std::uint64_t read_sve(const unsigned char* lines,
                                                     std::uint64_t count)
{
    const auto* words = reinterpret_cast<const std::uint64_t*>(lines);
    const std::uint64_t total = count * WORDS_PER_LINE;
    const std::uint64_t step = svcntd();
    const svbool_t all = svptrue_b64();
    constexpr std::uint64_t AHEAD_WORDS = STREAM_AHEAD_BYTES / sizeof(std::uint64_t);
    svuint64_t sum0 = svdup_u64(0);
    svuint64_t sum1 = sum0;
    svuint64_t sum2 = sum0;
    svuint64_t sum3 = sum0;
    std::uint64_t i = 0;
    for (; total - i >= 4 * step; i += 4 * step) {
        if constexpr (Ahead) {
            svprfd(all, words + i + AHEAD_WORDS, SV_PLDL1KEEP);
            svprfd(all, words + i + step + AHEAD_WORDS, SV_PLDL1KEEP);
            svprfd(all, words + i + 2 * step + AHEAD_WORDS, SV_PLDL1KEEP);
            svprfd(all, words + i + 3 * step + AHEAD_WORDS, SV_PLDL1KEEP);
        }
        sum0 = svadd_x(all, sum0, svld1(all, words + i));
        sum1 = svadd_x(all, sum1, svld1(all, words + i + step));
        sum2 = svadd_x(all, sum2, svld1(all, words + i + 2 * step));
        sum3 = svadd_x(all, sum3, svld1(all, words + i + 3 * step));
    }
    // The predicated load leaves the lanes past the lines zero.
    for (; i < total; i += step) {
        const svbool_t lanes = svwhilelt_b64(i, total);
        if constexpr (Ahead)
            svprfd(lanes, words + i + AHEAD_WORDS, SV_PLDL1KEEP);
        sum0 = svadd_x(all, sum0, svld1(lanes, words + i));
    }
    return svaddv(all, svadd_x(all, svadd_x(all, sum0, sum1), svadd_x(all, sum2, sum3)));
}

}  // namespace

std::uint64_t stream_reads_sve(const unsigned char* lines, std::uint64_t count)
{
    return read_sve<false>(lines, count);
}

std::uint64_t prefetched_stream_reads_sve(const unsigned char* lines, std::uint64_t count)
{
    return read_sve<true>(lines, count);
}

void stream_writes_sve(unsigned char* lines, std::uint64_t count, std::uint64_t value)
{
    auto* words = reinterpret_cast<std::uint64_t*>(lines);
    const std::uint64_t total = count * WORDS_PER_LINE;
    const svuint64_t vector = svdup_u64(value);
    for (std::uint64_t i = 0; i < total; i += svcntd()) {
        svst1(svwhilelt_b64(i, total), words + i, vector);
    }
}

void stream_writes_nontemporal_sve(unsigned char* lines, std::uint64_t count, std::uint64_t value)
{
    auto* words = reinterpret_cast<std::uint64_t*>(lines);
    const std::uint64_t total = count * WORDS_PER_LINE;
    const svuint64_t vector = svdup_u64(value);
    for (std::uint64_t i = 0; i < total; i += svcntd()) {
        svstnt1(svwhilelt_b64(i, total), words + i, vector);
    }
}

std::size_t sve_vector_bytes()
{
    return svcntb();
}
#endif
