// The sweeps in plain C++, for every processor: 8-byte loads and stores. The empty asm
// statements hand each value to a general register, so that no compiler turns them into
// vector loads or stores: on x86-64 and 64-bit ARM the form times 8-byte accesses as named.
#include <cstring>

#include "chase_chains.h"
#include "line_sweep_forms.h"

namespace {

constexpr std::uint64_t WORD_BYTES = 8;

std::uint64_t word_at(const unsigned char* bytes)
{
    std::uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

// One line a pass, four sums, so that the adds never wait long on one another; where Ahead,
// each line is prefetched STREAM_AHEAD_BYTES ahead of its loads.
template <bool Ahead>
[[gnu::always_inline]] inline std::uint64_t read_plain(const unsigned char* lines,
                                                       std::uint64_t count)
{
    std::uint64_t sum0 = 0;
    std::uint64_t sum1 = 0;
    std::uint64_t sum2 = 0;
    std::uint64_t sum3 = 0;
    for (std::uint64_t line = 0; line < count; ++line, lines += LINE_BYTES) {
        if constexpr (Ahead)
            __builtin_prefetch(lines + STREAM_AHEAD_BYTES, 0, 3);
        sum0 += word_at(lines);
        sum1 += word_at(lines + WORD_BYTES);
        sum2 += word_at(lines + 2 * WORD_BYTES);
        sum3 += word_at(lines + 3 * WORD_BYTES);
        sum0 += word_at(lines + 4 * WORD_BYTES);
        sum1 += word_at(lines + 5 * WORD_BYTES);
        sum2 += word_at(lines + 6 * WORD_BYTES);
        sum3 += word_at(lines + 7 * WORD_BYTES);
        asm("" : "+r"(sum0), "+r"(sum1), "+r"(sum2), "+r"(sum3));
    }
    return sum0 + sum1 + sum2 + sum3;
}

}  // namespace

std::uint64_t stream_reads_plain(const unsigned char* lines, std::uint64_t count)
{
    return read_plain<false>(lines, count);
}

std::uint64_t prefetched_stream_reads_plain(const unsigned char* lines, std::uint64_t count)
{
    return read_plain<true>(lines, count);
}

void stream_writes_plain(unsigned char* lines, std::uint64_t count, std::uint64_t value)
{
    // Each store's value passes through its own asm: else GCC pairs them into 16-byte stores.
    const auto store = [value](unsigned char* at) {
        std::uint64_t word = value;
        asm("" : "+r"(word));
        std::memcpy(at, &word, sizeof word);
    };
    for (std::uint64_t line = 0; line < count; ++line, lines += LINE_BYTES) {
        store(lines);
        store(lines + WORD_BYTES);
        store(lines + 2 * WORD_BYTES);
        store(lines + 3 * WORD_BYTES);
        store(lines + 4 * WORD_BYTES);
        store(lines + 5 * WORD_BYTES);
        store(lines + 6 * WORD_BYTES);
        store(lines + 7 * WORD_BYTES);
    }
}
