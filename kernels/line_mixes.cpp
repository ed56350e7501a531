#include "line_mixes.h"

#include <cstring>
#include <utility>

#include "memory_units.h"

namespace {

constexpr std::uint64_t WORD_BYTES = 8;
constexpr std::uint64_t WORDS_PER_LINE = LINE_BYTES / WORD_BYTES;

std::uint64_t word_at(const unsigned char* bytes)
{
    std::uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

// Each store's value passes through its own asm: else GCC merges them into 16-byte vector
// stores, which would time another instruction than the 8-byte store named.
template <std::uint64_t... Word>
[[gnu::always_inline]] inline void write_line(unsigned char* line, std::uint64_t value,
                                              std::integer_sequence<std::uint64_t, Word...>)
{
    const auto store = [value](unsigned char* at) {
        std::uint64_t word = value;
        asm("" : "+r"(word));
        std::memcpy(at, &word, sizeof word);
    };
    (store(line + Word * WORD_BYTES), ...);
}

// One group a pass: its loads and its stores, and nothing else of memory. The asm on the sum
// keeps Clang from reading two groups a pass into one vector on 64-bit ARM.
template <std::uint64_t... Read, std::uint64_t... Written>
[[gnu::always_inline]] inline std::uint64_t mix_groups(
    unsigned char* lines, std::uint64_t groups, [[maybe_unused]] std::uint64_t value,
    std::integer_sequence<std::uint64_t, Read...>, std::integer_sequence<std::uint64_t, Written...>)
{
    constexpr std::uint64_t reads = sizeof...(Read);
    constexpr std::uint64_t group_bytes = (reads + sizeof...(Written)) * LINE_BYTES;
    std::uint64_t sum = 0;
#pragma GCC unroll 1
    for (std::uint64_t left = groups; left != 0; --left, lines += group_bytes) {
        sum = (sum + ... + word_at(lines + Read * LINE_BYTES));
        (write_line(lines + (reads + Written) * LINE_BYTES, value,
                    std::make_integer_sequence<std::uint64_t, WORDS_PER_LINE>{}),
         ...);
        asm("" : "+r"(sum));
    }
    return sum;
}

// One instance a mix, under its own name, so that the machine-code guard finds its loop.
template <std::uint32_t Reads, std::uint32_t Writes>
[[gnu::noinline]] std::uint64_t mix_lines(unsigned char* lines, std::uint64_t groups,
                                          std::uint64_t value)
{
    return mix_groups(lines, groups, value, std::make_integer_sequence<std::uint64_t, Reads>{},
                      std::make_integer_sequence<std::uint64_t, Writes>{});
}

constexpr LineMix LINE_MIXES[] = {
    {"read", "lines read, none written", 1, 0, mix_lines<1, 0>},
    {"3:1", "3 lines read to 1 written", 3, 1, mix_lines<3, 1>},
    {"2:1", "2 lines read to 1 written", 2, 1, mix_lines<2, 1>},
    {"1:1", "1 line read to 1 written", 1, 1, mix_lines<1, 1>},
    {"write", "lines written, none read", 0, 1, mix_lines<0, 1>},
};

}  // namespace

std::span<const LineMix> line_mixes()
{
    return LINE_MIXES;
}

const LineMix* find_line_mix(std::string_view name)
{
    for (const LineMix& mix : LINE_MIXES) {
        if (name == mix.name) {
            return &mix;
        }
    }
    return nullptr;
}
