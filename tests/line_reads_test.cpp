// The reads of the chase buffer's lines beside its chains: the reads in a given order and
// every form of the streaming read, against sums known in closed form. Word w of line L holds
// 8L + w + 1, so that a kernel reading another word of a line, or a line twice, is off.
#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <ostream>
#include <string>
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
        EXPECT_EQ(read_lines_in_order(bytes_of(words), last_first.data(), count), expected)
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
    EXPECT_EQ(read_lines_in_order(bytes, cycle.data(), LINES),
              LINES * first + 64 * LINES * (LINES - 1) / 2);
}

struct StreamForm {
    const char* name;
    std::uint64_t (*stream)(const unsigned char* lines, std::uint64_t count);
};

void PrintTo(const StreamForm& form, std::ostream* out)
{
    *out << form.name;
}

class StreamLines : public testing::TestWithParam<StreamForm> {};

TEST_P(StreamLines, SumsEveryWordOfTheFirstLines)
{
    const std::vector<std::uint64_t> words = numbered_words();
    for (std::uint64_t count : COUNTS) {
        const std::uint64_t last = WORDS_PER_LINE * count;
        EXPECT_EQ(GetParam().stream(bytes_of(words), count), last * (last + 1) / 2)
            << count << " lines";
    }
}

TEST_P(StreamLines, AddsWholeWordsModulo2To64)
{
    // Narrower lanes would carry differently: 24 words of all ones sum to 2^64 - 24.
    const std::vector<std::uint64_t> words(3 * WORDS_PER_LINE, ~std::uint64_t{0});
    EXPECT_EQ(GetParam().stream(bytes_of(words), 3), ~std::uint64_t{0} - 23);
}

INSTANTIATE_TEST_SUITE_P(Forms, StreamLines,
                         testing::Values(StreamForm{"plain", stream_lines_plain},
                                         StreamForm{"this_processor", stream_lines}),
                         [](const testing::TestParamInfo<StreamForm>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
