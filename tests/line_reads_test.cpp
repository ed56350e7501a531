// The reads and writes of the chase buffer's lines in a given order, against sums known in
// closed form. Word w of line L holds 8L + w + 1, so that a kernel reading another word of a
// line, or a line twice, is off.
#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <vector>

#include "chase_cycle.h"
#include "line_reads.h"

namespace {

constexpr std::uint64_t LINES = 100;
constexpr std::uint64_t WORDS_PER_LINE = 8;

std::vector<std::uint64_t> numbered_words()
{
    std::vector<std::uint64_t> words(LINES * WORDS_PER_LINE);
    std::iota(words.begin(), words.end(), std::uint64_t{1});
    return words;
}

const unsigned char* bytes_of(const std::vector<std::uint64_t>& words)
{
    return reinterpret_cast<const unsigned char*>(words.data());
}

// The lines announced beside each access: the order a few positions on, going round, as the
// runs give it. What is prefetched changes no sum and no line.
const std::uint32_t* ahead_of(const std::vector<std::uint32_t>& order)
{
    static std::vector<std::uint32_t> ahead;
    ahead.resize(order.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        ahead[i] = order[(i + 5) % order.size()];
    return ahead.data();
}

// Counts around the eight reads of a pass, and every line (not a whole number of passes).
const std::uint64_t COUNTS[] = {0, 1, 7, 8, 9, 17, LINES};

TEST(ReadLinesInOrder, SumsTheFirstWordOfEachLineInTheOrderGiven)
{
    const std::vector<std::uint64_t> words = numbered_words();
    std::vector<std::uint32_t> last_first(LINES);
    std::iota(last_first.rbegin(), last_first.rend(), 0u);
    for (std::uint64_t count : COUNTS) {
        // Lines LINES - 1 down to LINES - count, each first word 8L + 1.
        const std::uint64_t expected =
            count * (WORDS_PER_LINE * (LINES - 1) + 1) - WORDS_PER_LINE * count * (count - 1) / 2;
        EXPECT_EQ(
            read_lines_in_order(bytes_of(words), last_first.data(), ahead_of(last_first), count),
            expected)
            << count << " lines";
    }
}

TEST(ReadLinesInOrder, ReadsEveryLineOfTheChaseCycleOnce)
{
    // Each line holds the address of its successor, and every line is some line's successor.
    std::vector<std::uint64_t> words(LINES * WORDS_PER_LINE);
    auto* bytes = reinterpret_cast<unsigned char*>(words.data());
    const std::vector<std::uint32_t> cycle = lay_chase_cycle(bytes, LINES * 64, 7);
    const auto first = reinterpret_cast<std::uint64_t>(bytes);
    EXPECT_EQ(read_lines_in_order(bytes, cycle.data(), ahead_of(cycle), LINES),
              LINES * first + 64 * LINES * (LINES - 1) / 2);
}

TEST(WriteLinesInOrder, WritesTheSecondWordOfEachLineGivenAndNothingElse)
{
    std::vector<std::uint32_t> last_first(LINES);
    std::iota(last_first.rbegin(), last_first.rend(), 0u);
    constexpr std::uint64_t VALUE = 0x0123456789abcdefu;
    for (std::uint64_t count : COUNTS) {
        std::vector<std::uint64_t> words = numbered_words();
        write_lines_in_order(reinterpret_cast<unsigned char*>(words.data()), last_first.data(),
                             ahead_of(last_first), count, VALUE);
        for (std::uint64_t line = 0; line < LINES; ++line) {
            const bool written = line >= LINES - count;
            for (std::uint64_t w = 0; w < WORDS_PER_LINE; ++w) {
                const std::uint64_t expected =
                    written && w == 1 ? VALUE : WORDS_PER_LINE * line + w + 1;
                ASSERT_EQ(words[WORDS_PER_LINE * line + w], expected)
                    << count << " lines: line " << line << ", word " << w;
            }
        }
    }
}

TEST(WriteLinesInOrder, LeavesTheChasePointersOfTheCycle)
{
    std::vector<std::uint64_t> written(LINES * WORDS_PER_LINE);
    std::vector<std::uint64_t> laid(LINES * WORDS_PER_LINE);
    auto* bytes = reinterpret_cast<unsigned char*>(written.data());
    const std::vector<std::uint32_t> cycle = lay_chase_cycle(bytes, LINES * 64, 7);
    lay_chase_cycle(reinterpret_cast<unsigned char*>(laid.data()), LINES * 64, 7);
    write_lines_in_order(bytes, cycle.data(), ahead_of(cycle), LINES, 1);
    for (std::uint64_t line = 0; line < LINES; ++line) {
        // The same offset into either buffer.
        EXPECT_EQ(written[WORDS_PER_LINE * line] - reinterpret_cast<std::uint64_t>(bytes),
                  laid[WORDS_PER_LINE * line] - reinterpret_cast<std::uint64_t>(laid.data()))
            << "line " << line;
        EXPECT_EQ(written[WORDS_PER_LINE * line + 1], 1u) << "line " << line;
    }
}

}  // namespace
