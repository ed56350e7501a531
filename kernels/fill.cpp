#include "fill.h"

#include <cstdint>

#include "constants.h"

void fill_with_generator(unsigned char* bytes, std::size_t count)
{
    std::uint32_t x = 0;
    for (std::size_t i = 0; i < count; ++i) {
        x = x * LCG_MUL + LCG_ADD;
        bytes[i] = static_cast<unsigned char>(x);
    }
}
