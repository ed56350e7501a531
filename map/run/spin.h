// The delay of a background load: iterations of an empty loop after each piece of its work, as
// loaded-latency tools inject it.
#pragma once

#include <cstdint>

// Iterations of an empty loop that the compiler must keep: it cannot see into the empty asm,
// and must take it for a memory access.
inline void spin(std::int64_t iterations)
{
    for (std::int64_t i = 0; i < iterations; ++i)
        asm volatile("" ::: "memory");
}
