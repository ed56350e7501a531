// The benchmark's entry: times 1 to MAX_CHAINS interleaved chains of dependent reads and
// prints the best of REPEATS runs of each as a table on stderr. Takes no input at all.
#include <cstdio>
#include <utility>

#include "build_constants.h"
#include "constants.h"
#include "interval_clock.h"
#include "measure.h"
#include "test_buffer.h"

// The sink receives every sweep sum and checksum, so none of that work can be dropped by
// the compiler; on the null device the writes store nothing. Test builds name a file.
#ifndef SINK_FILE_NAME
#ifdef _WIN32
#define SINK_FILE_NAME "nul"
#else
#define SINK_FILE_NAME "/dev/null"
#endif
#endif

// The 64 measurements, each with its chain count fixed at compile time, in increasing order;
// every result is printed before the next count starts.
template <std::uint32_t... Index>
static void measure_all_chain_counts(std::FILE* sink,
                                     std::integer_sequence<std::uint32_t, Index...>)
{
    (print_result(stderr, Index + 1, measure_chain_count<Index + 1>(sink)), ...);
}

int main()
{
    std::FILE* sink = std::fopen(SINK_FILE_NAME, "wb");
    clock_init();
    std::fprintf(stderr, "Init memory...");
    fill_test_buffer();
    std::fprintf(stderr, "\b\b Done (%iMB)\n", TEST_MB);
    std::fprintf(stderr, "{ ");
    measure_all_chain_counts(sink, std::make_integer_sequence<std::uint32_t, MAX_CHAINS>{});
    std::fprintf(stderr, "\b }\n");
    return 0;
}
