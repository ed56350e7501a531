#include "fill.h"

void fill_with_generator(unsigned char* bytes, std::size_t count)
{
    fill_with_generator_from(bytes, count, 0);
}
