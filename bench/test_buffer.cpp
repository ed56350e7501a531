#include "test_buffer.h"

#include "constants.h"

static_assert((TEST_BYTES & TEST_MASK) == 0 && TEST_MASK == TEST_BYTES - 1,
              "TEST_BYTES must be a power of two and TEST_MASK its low bits");

alignas(4096) unsigned char test_buffer[TEST_BYTES];

void fill_test_buffer()
{
    std::uint32_t x = 0;
    for (std::uint32_t i = 0; i < TEST_BYTES; ++i) {
        x = x * LCG_MUL + LCG_ADD;
        test_buffer[i] = static_cast<unsigned char>(x);
    }
}
