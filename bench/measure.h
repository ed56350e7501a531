// One chain count's measurement and the printing of its result.
#pragma once

#include <cstdint>
#include <cstdio>

#include "chain_kernels.h"
#include "constants.h"
#include "interval_clock.h"
#include "test_buffer.h"

// Writes one 32-bit result to the sink as a signed decimal. A sink that could not be opened
// is skipped, so the run still completes.
inline void write_to_sink(std::FILE* sink, const char* format, std::uint32_t value)
{
    if (sink != nullptr) {
        std::fprintf(sink, format, static_cast<int>(value));
    }
}

// The shorter of best and the interval t0..t1. A second reading below the first wraps to a
// difference near 2^64, which loses against every real one.
inline Ticks keep_shorter(Ticks best, Ticks t0, Ticks t1)
{
    const Ticks elapsed = t1 - t0;
    return elapsed < best ? elapsed : best;
}

// REPEATS timed runs of the kernel for K chains; returns the shortest. Only the kernel, the
// summing of its states and the write of its checksum lie between the two readings; the
// sweep before each run brings the buffer to the same state every time.
template <std::uint32_t K>
Ticks measure_chain_count(std::FILE* sink)
{
    Ticks best = ~Ticks{0};
    for (int repeat = 0; repeat < REPEATS; ++repeat) {
        write_to_sink(sink, "%i", sweep_buffer());
        const Ticks t0 = clock_ticks();
        write_to_sink(sink, "%i,\n", run_chains<K>());
        const Ticks t1 = clock_ticks();
        best = keep_shorter(best, t0, t1);
    }
    return best;
}

// Prints the result of chain count k as seconds, eight values to a table line.
void print_result(std::FILE* out, std::uint32_t k, Ticks best);
