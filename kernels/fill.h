// The buffer contents that every byte chain reads: the low byte of each successive value of
// the generator x -> x * LCG_MUL + LCG_ADD, starting from x = 0.
#pragma once

#include <cstddef>

// Writes count bytes in order from the first, touching every page once.
void fill_with_generator(unsigned char* bytes, std::size_t count);
