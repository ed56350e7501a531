// The sweeps over the lines in every vector form, against sums known in closed form and
// against the bytes they must and must not write; the forms that this processor does not run
// are skipped. SVE is checked at every vector length the system lets the program choose, 16
// to 256 bytes. Then the chase pointers written back after a write over the lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <numeric>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "chase_cycle.h"
#include "line_sweeps.h"
#include "vector_forms.h"

#if defined(__aarch64__) && defined(__linux__)
#include <sys/prctl.h>
#endif

// Names a form in test listings, beside the form's own type (so that GoogleTest finds it).
void PrintTo(VectorForm form, std::ostream* out)
{
    *out << vector_form_name(form);
}

namespace {

constexpr std::uint64_t WORDS_PER_LINE = 8;

// One line of the buffer, on its 64-byte boundary as the sweeps need.
struct alignas(64) Line {
    std::uint64_t words[WORDS_PER_LINE];
};

// Lines whose word w of line L holds 8L + w + 1.
std::vector<Line> numbered_lines(std::uint64_t count)
{
    std::vector<Line> lines(count);
    std::iota(&lines[0].words[0], &lines[0].words[0] + count * WORDS_PER_LINE, std::uint64_t{1});
    return lines;
}

unsigned char* bytes_of(std::vector<Line>& lines)
{
    return reinterpret_cast<unsigned char*>(lines.data());
}

// Around the loads of a pass in each form (four lines of AVX-512, two of AVX2, one of the
// rest; four SVE vectors, up to 16 lines) and past them.
const std::uint64_t COUNTS[] = {0, 1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 33, 100};
constexpr std::uint64_t MOST_LINES = 100;

const VectorForm EVERY_FORM[] = {VectorForm::plain,  VectorForm::sse2, VectorForm::avx2,
                                 VectorForm::avx512, VectorForm::neon, VectorForm::sve};

bool runnable(VectorForm form)
{
    for (VectorForm f : runnable_vector_forms()) {
        if (f == form) {
            return true;
        }
    }
    return false;
}

// Calls `check` once, or for SVE once at each vector length from 16 to 256 bytes that the
// system sets, giving back the length it had.
void at_every_vector_length(VectorForm form, const std::function<void()>& check)
{
#if defined(__aarch64__) && defined(__linux__)
    if (form == VectorForm::sve) {
        const int before = prctl(PR_SVE_GET_VL);
        ASSERT_GE(before, 0);
        for (int bytes = 16; bytes <= 256; bytes *= 2) {
            const int set = prctl(PR_SVE_SET_VL, bytes);
            if (set < 0 || (set & PR_SVE_VL_LEN_MASK) != bytes) {
                continue;
            }
            SCOPED_TRACE("SVE vectors of " + std::to_string(bytes) + " bytes");
            ASSERT_EQ(vector_form_bytes(form), static_cast<std::size_t>(bytes));
            check();
        }
        prctl(PR_SVE_SET_VL, before & PR_SVE_VL_LEN_MASK);
        return;
    }
#endif
    (void)form;
    check();
}

class LineSweeps : public testing::TestWithParam<VectorForm> {
protected:
    void SetUp() override
    {
        if (!runnable(GetParam())) {
            GTEST_SKIP() << vector_form_name(GetParam()) << " does not run here";
        }
    }
};

// Both reads of the form: with the hardware's prefetchers alone and with the reads' own
// prefetches, which change no sum.
std::vector<std::pair<const char*, StreamReads>> reads_of(VectorForm form)
{
    return {{"reads", stream_reads(form)}, {"prefetched reads", prefetched_stream_reads(form)}};
}

TEST_P(LineSweeps, ReadSumsEveryWordOfTheFirstLines)
{
    std::vector<Line> lines = numbered_lines(MOST_LINES);
    for (const auto& form : reads_of(GetParam())) {
        // Named apart: Clang 14's lambdas cannot capture a structured binding.
        const char* what = form.first;
        const StreamReads read = form.second;
        ASSERT_NE(read, nullptr) << what;
        at_every_vector_length(GetParam(), [&] {
            for (std::uint64_t count : COUNTS) {
                const std::uint64_t last = WORDS_PER_LINE * count;
                EXPECT_EQ(read(bytes_of(lines), count), last * (last + 1) / 2)
                    << what << ", " << count << " lines";
            }
        });
    }
}

TEST_P(LineSweeps, ReadAddsWholeWordsModulo2To64)
{
    // Narrower lanes would carry differently: 24 words of all ones sum to 2^64 - 24.
    std::vector<Line> lines(3);
    std::memset(lines.data(), 0xff, 3 * sizeof(Line));
    for (const auto& form : reads_of(GetParam())) {
        const char* what = form.first;
        const StreamReads read = form.second;
        at_every_vector_length(GetParam(), [&] {
            EXPECT_EQ(read(bytes_of(lines), 3), ~std::uint64_t{0} - 23) << what;
        });
    }
}

TEST_P(LineSweeps, WritesFillEveryWordOfTheFirstLinesAndNothingPast)
{
    const struct {
        const char* what;
        StreamWrites write;
    } writes[] = {
        {"plain stores", stream_writes(GetParam())},
        {"non-temporal stores", stream_writes_nontemporal(GetParam())},
    };
    ASSERT_NE(writes[0].write, nullptr);
    // C++ has no non-temporal store: the plain form alone goes without.
    EXPECT_EQ(writes[1].write == nullptr, GetParam() == VectorForm::plain);
    constexpr std::uint64_t VALUE = 0x0123456789abcdefu;
    for (const auto& w : writes) {
        if (w.write == nullptr) {
            continue;
        }
        at_every_vector_length(GetParam(), [&] {
            for (std::uint64_t count : COUNTS) {
                // A line more than the sweep is given, to see that it stays.
                std::vector<Line> lines = numbered_lines(count + 1);
                w.write(bytes_of(lines), count, VALUE);
                for (std::uint64_t word = 0; word < (count + 1) * WORDS_PER_LINE; ++word) {
                    ASSERT_EQ(lines[0].words[word],  // the buffer as one array of words
                              word < count * WORDS_PER_LINE ? VALUE : word + 1)
                        << w.what << ", " << count << " lines: word " << word;
                }
            }
        });
    }
}

INSTANTIATE_TEST_SUITE_P(Forms, LineSweeps, testing::ValuesIn(EVERY_FORM),
                         [](const testing::TestParamInfo<VectorForm>& info) {
                             return std::string(vector_form_name(info.param));
                         });

// The forms of the other instruction sets, which this build has no code for.
#if defined(__x86_64__)
const VectorForm FOREIGN_FORMS[] = {VectorForm::neon, VectorForm::sve};
#elif defined(__aarch64__)
const VectorForm FOREIGN_FORMS[] = {VectorForm::sse2, VectorForm::avx2, VectorForm::avx512};
#else
const VectorForm FOREIGN_FORMS[] = {VectorForm::sse2, VectorForm::avx2, VectorForm::avx512,
                                    VectorForm::neon, VectorForm::sve};
#endif

TEST(LineSweeps, FormsOfAnotherInstructionSetHaveNone)
{
    for (VectorForm form : FOREIGN_FORMS) {
        EXPECT_EQ(stream_reads(form), nullptr) << vector_form_name(form);
        EXPECT_EQ(prefetched_stream_reads(form), nullptr) << vector_form_name(form);
        EXPECT_EQ(stream_writes(form), nullptr) << vector_form_name(form);
        EXPECT_EQ(stream_writes_nontemporal(form), nullptr) << vector_form_name(form);
    }
}

TEST(SuccessorsOf, GivesEachLineTheNextOnTheCycleAndTheLastTheFirst)
{
    EXPECT_EQ(successors_of({0, 2, 3, 1}), (std::vector<std::uint32_t>{2, 0, 3, 1}));
    EXPECT_EQ(successors_of({0}), (std::vector<std::uint32_t>{0}));
    EXPECT_EQ(successors_of({}), (std::vector<std::uint32_t>{}));
}

TEST(RestoreChaseLines, GivesBackTheLaidOutLinesAndOnlyThose)
{
    constexpr std::uint64_t LINES = 50;
    constexpr std::uint64_t VALUE = 0x5a5a5a5a5a5a5a5au;
    const struct {
        std::uint64_t first;
        std::uint64_t count;
    } spans[] = {{0, LINES}, {0, 1}, {3, 10}, {LINES - 1, 1}, {7, 0}};
    for (const auto& span : spans) {
        // A fresh layout over words of VALUE, against one written over and restored.
        std::vector<Line> laid(LINES);
        std::vector<Line> restored(LINES);
        std::fill_n(&laid[0].words[0], LINES * WORDS_PER_LINE, VALUE);
        lay_chase_cycle(bytes_of(laid), LINES * sizeof(Line), 3);
        const std::vector<std::uint32_t> cycle =
            lay_chase_cycle(bytes_of(restored), LINES * sizeof(Line), 3);
        stream_writes(widest_vector_form())(bytes_of(restored), LINES, VALUE);
        restore_chase_lines(bytes_of(restored), successors_of(cycle).data(), span.first,
                            span.count);
        for (std::uint64_t line = 0; line < LINES; ++line) {
            const bool inside = line >= span.first && line < span.first + span.count;
            // The same offset into either buffer.
            const std::uint64_t expected =
                inside ? laid[line].words[0] - reinterpret_cast<std::uint64_t>(laid.data()) +
                             reinterpret_cast<std::uint64_t>(restored.data())
                       : VALUE;
            EXPECT_EQ(restored[line].words[0], expected)
                << "lines " << span.first << " to " << span.first + span.count << ": line " << line;
            EXPECT_EQ(std::memcmp(&restored[line].words[1], &laid[line].words[1],
                                  (WORDS_PER_LINE - 1) * sizeof(std::uint64_t)),
                      0)
                << "line " << line;
        }
    }
}

}  // namespace
