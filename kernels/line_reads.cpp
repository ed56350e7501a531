#include "line_reads.h"

#include <cstring>

#include "chase_chains.h"

namespace {

std::uint64_t word_at(const unsigned char* bytes)
{
    std::uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

const unsigned char* line_at(const unsigned char* lines, std::uint32_t line)
{
    return lines + std::uint64_t{line} * LINE_BYTES;
}

}  // namespace

// Eight reads a pass, so that the loop's own instructions stay few beside the loads; four
// accumulators, so that the additions never wait long on one another. Each address comes
// from an index array alone.
std::uint64_t read_lines_in_order(const unsigned char* lines, const std::uint32_t* order,
                                  const std::uint32_t* ahead, std::uint64_t count)
{
    const auto line_word = [lines, order, ahead](std::uint64_t i) {
        __builtin_prefetch(line_at(lines, ahead[i]), 0, 3);
        return word_at(line_at(lines, order[i]));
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

// The word after the chase pointer.
constexpr std::uint64_t WRITTEN_WORD_OFFSET = 8;

// Eight writes a pass, as the reads in order make eight reads.
void write_lines_in_order(unsigned char* lines, const std::uint32_t* order,
                          const std::uint32_t* ahead, std::uint64_t count, std::uint64_t value)
{
    const auto write_line = [lines, order, ahead, value](std::uint64_t i) {
        __builtin_prefetch(line_at(lines, ahead[i]), 1, 3);
        std::memcpy(lines + std::uint64_t{order[i]} * LINE_BYTES + WRITTEN_WORD_OFFSET, &value,
                    sizeof value);
    };
    std::uint64_t i = 0;
    for (; count - i >= 8; i += 8) {
        write_line(i);
        write_line(i + 1);
        write_line(i + 2);
        write_line(i + 3);
        write_line(i + 4);
        write_line(i + 5);
        write_line(i + 6);
        write_line(i + 7);
    }
    for (; i < count; ++i) {
        write_line(i);
    }
}
