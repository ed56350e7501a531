// The buffer contents that every byte chain reads: the low byte of each successive value of
// the generator x -> x * LCG_MUL + LCG_ADD, starting from x = 0.
#pragma once

#include <cstddef>
#include <cstdint>

#include "constants.h"

// Writes count bytes in order from the first, touching every page once.
void fill_with_generator(unsigned char* bytes, std::size_t count);

// Writes the next count bytes of the sequence, from the generator's value `x` before the
// first, and returns its value after the last: a buffer filled in pieces, each from where the
// last one ended, holds what fill_with_generator writes.
inline std::uint32_t fill_with_generator_from(unsigned char* bytes, std::size_t count,
                                              std::uint32_t x)
{
    for (std::size_t i = 0; i < count; ++i) {
        x = x * LCG_MUL + LCG_ADD;
        bytes[i] = static_cast<unsigned char>(x);
    }
    return x;
}
