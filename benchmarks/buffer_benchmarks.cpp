// Where one program's time goes: the fill, the sweep against a library read of the same
// buffer, and the chain kernels. Built once per program, with that program's build
// constants, so every figure is of the buffer size and step count that the program uses.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

#include "build_constants.h"
#include "chain_kernels.h"
#include "constants.h"
#include "measure.h"
#include "sweep.h"
#include "test_buffer.h"

namespace {

using std::chrono::steady_clock;

double seconds_since(steady_clock::time_point start)
{
    return std::chrono::duration<double>(steady_clock::now() - start).count();
}

std::string with_size(const char* name)
{
    return std::string(name) + "/" + std::to_string(TEST_MB) + "MiB";
}

// The program fills the buffer once, on pages that it touches for the first time; the
// first fill of this process is that one, page faults included, and later fills are not.
double first_fill_seconds = 0;

void fill(benchmark::State& state)
{
    for (auto _ : state) {
        fill_test_buffer();
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t{TEST_BYTES});
    state.counters["first_fill_ms"] = first_fill_seconds * 1e3;
}

// Two reads of the whole buffer in turn within one run, so that both meet the same machine
// and the same cache state and the ratio of their bandwidths comes out of that one run. The
// iterations are timed by the first read.
template <class FirstRead, class SecondRead>
void alternate_reads(benchmark::State& state, FirstRead first_read, SecondRead second_read,
                     const std::string& first_name, const std::string& second_name)
{
    double first_seconds = 0;
    double second_seconds = 0;
    for (auto _ : state) {
        const steady_clock::time_point first_start = steady_clock::now();
        benchmark::DoNotOptimize(first_read());
        const double first = seconds_since(first_start);
        first_seconds += first;
        state.SetIterationTime(first);

        const steady_clock::time_point second_start = steady_clock::now();
        benchmark::DoNotOptimize(second_read());
        second_seconds += seconds_since(second_start);
    }
    const double bytes = static_cast<double>(state.iterations()) * TEST_BYTES;
    state.counters[first_name + "_GBps"] = bytes / first_seconds * 1e-9;
    state.counters[second_name + "_GBps"] = bytes / second_seconds * 1e-9;
    state.counters[first_name + "_vs_" + second_name] = second_seconds / first_seconds;
}

// The reference reads every byte once with the C library's memcmp: the contents repeat every
// 256 bytes, so the two halves of the buffer are equal and memcmp cannot stop before the end.
// It reads two streams side by side, the sweep one from the first byte to the last; from main
// memory two streams are somewhat faster than one.
void sweep_against_memcmp(benchmark::State& state)
{
    const auto compare_halves = [] {
        return std::memcmp(test_buffer, test_buffer + TEST_BYTES / 2, TEST_BYTES / 2);
    };
    if (compare_halves() != 0) {
        state.SkipWithError("buffer halves differ: memcmp would not read every byte");
        return;
    }
    alternate_reads(state, sweep_buffer, compare_halves, "sweep", "memcmp");
}

#if defined(__x86_64__)
// The sweep's two forms on x86-64: the plain C++ form, which the programs run on every other
// processor, and the SSE2 form that they run here.
void plain_sweep_against_sse2(benchmark::State& state)
{
    alternate_reads(
        state, [] { return sum_bytes_plain(test_buffer, TEST_BYTES); },
        [] { return sum_bytes_sse2(test_buffer, TEST_BYTES); }, "plain", "sse2");
}
#endif

// One timed kernel run as the program makes it: a sweep first, outside the interval.
template <std::uint32_t K>
double timed_kernel_run()
{
    benchmark::DoNotOptimize(sweep_buffer());
    const steady_clock::time_point start = steady_clock::now();
    benchmark::DoNotOptimize(run_chains<K>());
    return seconds_since(start);
}

// The program's statistic: the shortest of REPEATS runs.
template <std::uint32_t K>
double best_of_repeats()
{
    double best = std::numeric_limits<double>::infinity();
    for (int repeat = 0; repeat < REPEATS; ++repeat) {
        const double seconds = timed_kernel_run<K>();
        best = seconds < best ? seconds : best;
    }
    return best;
}

// t(1), kept by the K = 1 benchmark for the ones after it; measured on demand when a filter
// left that benchmark out.
double single_chain_best = 0;

// Each iteration is one timed run; the counters come from the shortest, as in the program.
template <std::uint32_t K>
void chains(benchmark::State& state)
{
    double best = std::numeric_limits<double>::infinity();
    for (auto _ : state) {
        const double seconds = timed_kernel_run<K>();
        state.SetIterationTime(seconds);
        best = seconds < best ? seconds : best;
    }
    if (K == 1) {
        single_chain_best = best;
    } else if (single_chain_best == 0) {
        single_chain_best = best_of_repeats<1>();
    }
    const double reads = static_cast<double>(K) * CHAIN_STEPS;
    state.counters["best_s"] = best;
    state.counters["ns_per_chain_step"] = best / reads * 1e9;
    state.counters["reads_in_flight"] = K * single_chain_best / best;
}

// All the output of one whole run: the 1280 sink writes and the 64 results, on the null
// device. The results go through an unbuffered stream, as standard error's do, so each is
// one system call as in the program. The progress line and the table's opening and closing
// texts are four more such writes, left out.
void whole_run_output(benchmark::State& state)
{
    std::FILE* sink = std::fopen("/dev/null", "wb");
    std::FILE* table = std::fopen("/dev/null", "w");
    if (sink == nullptr || table == nullptr) {
        state.SkipWithError("cannot open /dev/null");
        return;
    }
    std::setvbuf(table, nullptr, _IONBF, 0);
    for (auto _ : state) {
        for (std::uint32_t k = 1; k <= MAX_CHAINS; ++k) {
            for (int repeat = 0; repeat < REPEATS; ++repeat) {
                write_to_sink(sink, "%i", 0xF8000000u);
                write_to_sink(sink, "%i,\n", 0xE55DCD80u);
            }
            print_result(table, k, 8464680);
        }
    }
    std::fclose(table);
    std::fclose(sink);
}

template <std::uint32_t... K>
void register_chains()
{
    (benchmark::RegisterBenchmark((with_size("chains") + "/K=" + std::to_string(K)).c_str(),
                                  chains<K>)
         ->UseManualTime()
         ->Iterations(REPEATS)
         ->Unit(benchmark::kMillisecond),
     ...);
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    const steady_clock::time_point fill_start = steady_clock::now();
    fill_test_buffer();
    first_fill_seconds = seconds_since(fill_start);
    benchmark::RegisterBenchmark(with_size("fill").c_str(), fill)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(with_size("sweep_vs_memcmp").c_str(), sweep_against_memcmp)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
#if defined(__x86_64__)
    benchmark::RegisterBenchmark(with_size("plain_sweep_vs_sse2").c_str(), plain_sweep_against_sse2)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
#endif
    benchmark::RegisterBenchmark(with_size("whole_run_output").c_str(), whole_run_output)
        ->Unit(benchmark::kMicrosecond);
    register_chains<1, 2, 4, 8, 16, 32, 64>();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
