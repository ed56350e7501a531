// The mixes of lines read and written, each over a buffer of numbered words with lines on
// either side of its groups: the lines read keep their words and give their first words' sum,
// the lines written hold the value in every word, and nothing outside the groups changes. Then
// the table as mlp-map names it. This program also holds the mixes that the machine-code guard
// reads (line_mix_code_test.cpp).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <numeric>
#include <ostream>
#include <string>
#include <vector>

#include "line_mixes.h"

// Names a mix in test listings, beside the mix's own type (so that GoogleTest finds it).
void PrintTo(const LineMix& mix, std::ostream* out)
{
    *out << mix.name;
}

namespace {

constexpr std::uint64_t WORDS_PER_LINE = 8;

// One line of the buffer, on its 64-byte boundary as the mixes need.
struct alignas(64) Line {
    std::uint64_t words[WORDS_PER_LINE];
};

// The lines untouched before and after the groups.
constexpr std::uint64_t MARGIN_LINES = 2;

// Lines whose word w of line L holds 8L + w + 1: every word differs from every other and
// from VALUE.
std::vector<Line> numbered_lines(std::uint64_t count)
{
    std::vector<Line> lines(count);
    std::iota(&lines[0].words[0], &lines[0].words[0] + count * WORDS_PER_LINE, std::uint64_t{1});
    return lines;
}

constexpr std::uint64_t VALUE = 0xa5a5'5a5a'0f0f'f0f0;

class LineMixes : public testing::TestWithParam<LineMix> {};

TEST_P(LineMixes, ReadTheFirstLinesOfEachGroupAndWriteTheRestAndNothingOutsideTheGroups)
{
    const LineMix& mix = GetParam();
    const std::uint64_t group_lines = mix.reads + mix.writes;
    // None, one, and more than one group, the last past the first few lines of any loop.
    for (std::uint64_t groups : {0, 1, 2, 7}) {
        SCOPED_TRACE(std::to_string(groups) + " groups");
        const std::uint64_t count = 2 * MARGIN_LINES + groups * group_lines;
        const std::vector<Line> before = numbered_lines(count);
        std::vector<Line> lines = before;
        const std::uint64_t sum =
            mix.run(reinterpret_cast<unsigned char*>(&lines[MARGIN_LINES]), groups, VALUE);

        std::uint64_t expected_sum = 0;
        for (std::uint64_t line = 0; line < count; ++line) {
            const bool in_groups =
                line >= MARGIN_LINES && line < MARGIN_LINES + groups * group_lines;
            const bool written = in_groups && (line - MARGIN_LINES) % group_lines >= mix.reads;
            if (in_groups && !written) {
                expected_sum += before[line].words[0];
            }
            for (std::uint64_t w = 0; w < WORDS_PER_LINE; ++w) {
                EXPECT_EQ(lines[line].words[w], written ? VALUE : before[line].words[w])
                    << "line " << line << ", word " << w;
            }
        }
        EXPECT_EQ(sum, expected_sum);
    }
}

TEST_P(LineMixes, AddTheWordsReadModulo2To64)
{
    const LineMix& mix = GetParam();
    if (mix.reads == 0) {
        GTEST_SKIP() << mix.name << " reads nothing";
    }
    // Three groups whose first words are all ones: 3 * reads of them sum to 2^64 - 3 * reads.
    const std::uint64_t groups = 3;
    std::vector<Line> lines(groups * (mix.reads + mix.writes));
    for (Line& line : lines) {
        line.words[0] = ~std::uint64_t{0};
    }
    EXPECT_EQ(mix.run(reinterpret_cast<unsigned char*>(lines.data()), groups, VALUE),
              std::uint64_t{0} - groups * mix.reads);
}

INSTANTIATE_TEST_SUITE_P(EveryMix, LineMixes, testing::ValuesIn(line_mixes()),
                         [](const testing::TestParamInfo<LineMix>& info) {
                             std::string name = info.param.name;
                             std::replace_if(
                                 name.begin(), name.end(),
                                 [](char ch) {
                                     return !std::isalnum(static_cast<unsigned char>(ch));
                                 },
                                 '_');
                             return name;
                         });

// mlp-map's names of the mixes, in its order, each "reads:writes" but for the two that only
// read or only write; the manual and --help give each mix's help.
TEST(LineMixTable, NamesEachMixByItsLinesReadAndWrittenInOrder)
{
    const std::vector<std::string> names = {"read", "3:1", "2:1", "1:1", "write"};
    ASSERT_EQ(line_mixes().size(), names.size());
    for (std::size_t k = 0; k < names.size(); ++k) {
        const LineMix& mix = line_mixes()[k];
        SCOPED_TRACE(names[k]);
        EXPECT_EQ(mix.name, names[k]);
        const std::string counts = names[k] == "read"    ? "1:0"
                                   : names[k] == "write" ? "0:1"
                                                         : names[k];
        EXPECT_EQ(std::to_string(mix.reads) + ":" + std::to_string(mix.writes), counts);
        EXPECT_NE(std::string(mix.help), "");
        EXPECT_EQ(find_line_mix(names[k]), &mix);
    }
}

TEST(LineMixTable, FindsNoMixForANameItDoesNotHold)
{
    for (const char* name : {"", "4:1", "READ", "read ", "1:1:1", "3"}) {
        EXPECT_EQ(find_line_mix(name), nullptr) << "'" << name << "'";
    }
}

}  // namespace
