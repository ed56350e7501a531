// Every form of the sweep against the byte-by-byte sum modulo 2^32, with the same cases:
// lengths around the forms' block sizes, starts off the 16-byte boundary, bytes whose sum
// wraps, and the whole filled buffer.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "build_constants.h"
#include "sweep.h"
#include "test_buffer.h"

namespace {

struct SweepForm {
    const char* name;
    std::uint32_t (*sum_bytes)(const unsigned char* bytes, std::size_t count);
};

void PrintTo(const SweepForm& form, std::ostream* out)
{
    *out << form.name;
}

class SweepFormTest : public testing::TestWithParam<SweepForm> {
protected:
    static void SetUpTestSuite() { fill_test_buffer(); }
};

std::uint32_t byte_by_byte_sum(const unsigned char* bytes, std::size_t count)
{
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < count; ++i) {
        sum += bytes[i];
    }
    return sum;
}

TEST_P(SweepFormTest, SumsPartsOfTheFilledBufferByteByByte)
{
    const struct {
        std::size_t offset, count;
    } cases[] = {
        {0, 0},  {0, 1},  {3, 1},   {0, 15},  {0, 16},  {0, 17},   {1, 63},
        {0, 64}, {5, 65}, {0, 255}, {0, 256}, {7, 257}, {9, 1000}, {1, TEST_BYTES - 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GetParam().sum_bytes(test_buffer + c.offset, c.count),
                  byte_by_byte_sum(test_buffer + c.offset, c.count))
            << c.count << " bytes from byte " << c.offset;
    }
    // Every 256-byte period holds each value once: 32640 a period.
    EXPECT_EQ(GetParam().sum_bytes(test_buffer, TEST_BYTES), TEST_BYTES / 256 * 32640u);
}

TEST_P(SweepFormTest, AllOnesWrapModulo2To32)
{
    // 16,843,009 bytes of 0xFF sum to 0xFFFFFFFF; one more wraps.
    static const std::vector<unsigned char> ones(16843009 + 64, 0xFF);
    for (const std::size_t count : {std::size_t{256}, std::size_t{4096}, std::size_t{16843009},
                                    std::size_t{16843010}, std::size_t{16843009 + 64}}) {
        EXPECT_EQ(GetParam().sum_bytes(ones.data(), count), std::uint32_t(count * 255))
            << count << " bytes";
    }
}

const SweepForm forms[] = {
    {"plain", sum_bytes_plain},
#if defined(__x86_64__)
    {"sse2", sum_bytes_sse2},
#endif
};

INSTANTIATE_TEST_SUITE_P(Forms, SweepFormTest, testing::ValuesIn(forms),
                         [](const testing::TestParamInfo<SweepForm>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
