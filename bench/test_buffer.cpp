/*
 * Holds the static buffer and hands its whole length to the generator fill and the byte sum.
 */
#include "test_buffer.h"

#include "constants.h"
#include "fill.h"
#include "sweep.h"

// With this, state & TEST_MASK reaches every byte and never leaves the buffer.
static_assert((TEST_BYTES & TEST_MASK) == 0 && TEST_MASK == TEST_BYTES - 1,
              "TEST_BYTES must be a power of two and TEST_MASK its low bits");

alignas(4096) unsigned char test_buffer[TEST_BYTES];

void fill_test_buffer()
{
    fill_with_generator(test_buffer, TEST_BYTES);
}

std::uint32_t sweep_buffer()
{
    return sum_bytes(test_buffer, TEST_BYTES);
}
