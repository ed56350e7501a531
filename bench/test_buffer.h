// The buffer that every chain and every sweep reads, and the two passes over it.
#pragma once

#include <cstdint>

#include "build_constants.h"

// Page-aligned static storage: allocating nothing keeps the run free of allocator effects.
extern unsigned char test_buffer[TEST_BYTES];

// Gives the buffer its fixed contents, the low bytes of the generator (they repeat every
// 256 bytes), touching every page once in order.
void fill_test_buffer();

// The sum of all bytes modulo 2^32, read from the first byte to the last.
std::uint32_t sweep_buffer();
