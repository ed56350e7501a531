// The buffer, the sweep and all 64 kernels of one build, against values derived without
// the kernels. Built once for each set of build constants.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "build_constants.h"
#include "chain_kernels.h"
#include "interval_clock.h"
#include "measure.h"
#include "reference_chains.h"
#include "test_buffer.h"
#include "test_support.h"

namespace {

class FilledBuffer : public testing::Environment {
public:
    void SetUp() override { fill_test_buffer(); }
};
const testing::Environment* const filled = testing::AddGlobalTestEnvironment(new FilledBuffer);

TEST(TestBuffer, StartsWithTheGeneratorsFirstBytes)
{
    const unsigned char expected[16] = {0xC3, 0x7A, 0x55, 0xC4, 0x77, 0x5E, 0xA9, 0xC8,
                                        0x6B, 0x82, 0x3D, 0x0C, 0x9F, 0xE6, 0x11, 0x90};
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(test_buffer[i], expected[i]) << "byte " << i;
    }
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(test_buffer) % 4096, 0u);
}

TEST(TestBuffer, RepeatsEvery256BytesWithEachValueOncePerPeriod)
{
    bool seen[256] = {};
    for (int i = 0; i < 256; ++i) {
        EXPECT_FALSE(seen[test_buffer[i]]) << "value " << int(test_buffer[i]) << " twice";
        seen[test_buffer[i]] = true;
    }
    std::uint32_t mismatches = 0;
    for (std::uint32_t i = 256; i < TEST_BYTES; ++i) {
        mismatches += test_buffer[i] != test_buffer[i % 256];
    }
    EXPECT_EQ(mismatches, 0u);
    EXPECT_EQ(test_buffer[0x16], 0x79);
    EXPECT_EQ(test_buffer[TEST_BYTES - 256 + 0x16], 0x79);
}

TEST(Sweep, ReturnsTheByteByByteSumModulo2To32)
{
    std::uint32_t byte_sum = 0;
    for (std::uint32_t i = 0; i < TEST_BYTES; ++i) {
        byte_sum += test_buffer[i];
    }
    EXPECT_EQ(sweep_buffer(), byte_sum);
    EXPECT_EQ(sweep_buffer(), std::uint32_t(TEST_BYTES / 256 * 32640u));
    if (TEST_MB == 256) {
        EXPECT_EQ(sweep_buffer(), 0xF8000000u);
    } else if (TEST_MB == 8) {
        EXPECT_EQ(sweep_buffer(), 0x3FC00000u);
    }
}

TEST(ChainKernels, FirstStepsOfChainOneReadTheExpectedBytes)
{
    EXPECT_EQ(test_buffer[0x20A51 & TEST_MASK], 0xCA);
    const std::uint32_t second = (0x20A51u + 0xCA) * LCG_MUL + LCG_ADD;
    EXPECT_EQ(second, 0xAC64A972u);
    EXPECT_EQ(test_buffer[second & TEST_MASK], 0x05);
    EXPECT_EQ((second + 0x05) * LCG_MUL + LCG_ADD, 0xB4613E5Eu);
}

// The chain counts whose kernels the tests run, as a list such as "1,2,63,64" in
// MLP_CHAIN_COUNTS or built in; all of them when neither names any. Under emulation the
// full-size kernels of all 64 take minutes.
#ifndef CHECKED_CHAIN_COUNTS
#define CHECKED_CHAIN_COUNTS ""
#endif

bool is_checked(std::uint32_t k)
{
    const std::string counts = setting("MLP_CHAIN_COUNTS", CHECKED_CHAIN_COUNTS);
    if (counts.empty()) {
        return true;
    }
    std::stringstream list(counts);
    for (std::string count; std::getline(list, count, ',');) {
        if (std::strtoul(count.c_str(), nullptr, 10) == k) {
            return true;
        }
    }
    return false;
}

// What the chains touch. The buffer repeats every 256 bytes, so the low byte of a state
// follows a map of its own, whose one fixed point is 0x16: within a few steps every chain
// reads offset 0x16 of a 256-byte block and nothing else, and then walks one cycle through
// all the blocks. Over its steps a chain reads one 64-byte line in four, and a few more
// before it settles.
TEST(ChainReads, SettleAtOffset0x16AndReadOneLineOfEveryBlock)
{
    constexpr std::uint32_t SETTLED_OFFSET = 0x16;
    constexpr std::uint32_t LINE_BYTES = 64;
    const auto period = reference_period();
    for (std::uint32_t chain = 1; chain <= MAX_CHAINS; ++chain) {
        if (!is_checked(chain)) {
            continue;  // under emulation, only the chains numbered like the counts checked
        }
        std::vector<bool> line_read(TEST_BYTES / LINE_BYTES);
        std::vector<bool> settled_line_read(TEST_BYTES / LINE_BYTES);
        std::uint32_t lines = 0;
        std::uint32_t settled_lines = 0;
        std::uint32_t steps_to_settle = 0;
        std::uint32_t state = chain * SEED_STRIDE;
        for (std::uint32_t step = 0; step < CHAIN_STEPS; ++step) {
            const std::uint32_t line = (state & TEST_MASK) / LINE_BYTES;
            if ((state & TEST_MASK) % 256 != SETTLED_OFFSET) {
                ASSERT_EQ(steps_to_settle, step) << "chain " << chain << " left offset 0x16";
                ++steps_to_settle;
            } else {
                settled_lines += !settled_line_read[line];
                settled_line_read[line] = true;
            }
            lines += !line_read[line];
            line_read[line] = true;
            state = reference_step(period, state);
        }
        EXPECT_LE(steps_to_settle, 7u) << "chain " << chain;
        EXPECT_EQ(settled_lines, TEST_BYTES / 256) << "chain " << chain;
        EXPECT_GE(lines, TEST_BYTES / 256) << "chain " << chain;
        EXPECT_LE(lines, TEST_BYTES / 256 + steps_to_settle) << "chain " << chain;
    }
}

template <std::uint32_t K>
void expect_checksum(std::uint32_t expected)
{
    if (is_checked(K)) {
        EXPECT_EQ(run_chains<K>(), expected) << "K = " << K;
    }
}

template <std::uint32_t... Index>
void expect_checksums(const std::array<std::uint32_t, 64>& expected,
                      std::integer_sequence<std::uint32_t, Index...>)
{
    (expect_checksum<Index + 1>(expected[Index]), ...);
}

TEST(ChainKernels, ChecksumsMatchTheReference)
{
    const auto expected = reference_checksums(CHAIN_STEPS);
    if (TEST_MB == 256) {
        EXPECT_EQ(expected[0], 0xEFA69B16u);
        EXPECT_EQ(expected[63], 0xE55DCD80u);
    } else if (TEST_MB == 8) {
        EXPECT_EQ(expected[0], 0x58126516u);
        EXPECT_EQ(expected[63], 0x25720D80u);
    }
    expect_checksums(expected, std::make_integer_sequence<std::uint32_t, 64>{});
}

TEST(MeasureChainCount, WritesSweepSumAndChecksumOnOneLinePerRepetition)
{
    if (!is_checked(1) || !is_checked(2) || !is_checked(3)) {
        GTEST_SKIP() << "runs the kernels for 1 to 3 chains, which the chain counts leave out";
    }
    clock_init();
    const auto expected = reference_checksums(CHAIN_STEPS);
    std::FILE* sink = std::tmpfile();
    ASSERT_NE(sink, nullptr);
    measure_chain_count<1>(sink);
    measure_chain_count<2>(sink);
    measure_chain_count<3>(sink);
    const std::string lines = read_all(sink);
    std::fclose(sink);
    const std::uint32_t sweep_sum = TEST_BYTES / 256 * 32640u;
    EXPECT_EQ(lines, ten_sink_lines(sweep_sum, expected[0]) +
                         ten_sink_lines(sweep_sum, expected[1]) +
                         ten_sink_lines(sweep_sum, expected[2]));
    // The shipped builds' first line, as the driver's "%i" writes it.
    if (TEST_MB == 256) {
        EXPECT_EQ(lines.substr(0, lines.find('\n') + 1), "-134217728-274293994,\n");
    } else if (TEST_MB == 8) {
        EXPECT_EQ(lines.substr(0, lines.find('\n') + 1), "10695475201477600534,\n");
    }
}

}  // namespace
