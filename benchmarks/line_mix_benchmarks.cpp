// What one thread moves with each mix of lines read and written that mlp-map's other CPUs
// load the memory with: the bytes of the lines read and written a second, 64 a line either
// way (a line written is also fetched and later written back by the caches, which this does
// not count), over a buffer far beyond the caches on 4 KiB pages.
//
//   taskset -c 5 mlp_benchmarks_line_mixes --benchmark_repetitions=3
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <new>
#include <string>

#include "line_mixes.h"
#include "memory_units.h"

namespace {

constexpr std::uint64_t BUFFER_BYTES = std::uint64_t{256} << 20;

// The buffer, every page written once before the first run, shared by the mixes.
unsigned char* buffer()
{
    static unsigned char* const lines = [] {
        auto* bytes = static_cast<unsigned char*>(
            ::operator new (BUFFER_BYTES, std::align_val_t{SMALL_PAGE_BYTES}));
        std::memset(bytes, 1, BUFFER_BYTES);
        return bytes;
    }();
    return lines;
}

// Each iteration goes once through as many whole groups of the mix as the buffer holds.
void run_mix(benchmark::State& state, const LineMix& mix)
{
    const std::uint64_t group_bytes = (mix.reads + mix.writes) * LINE_BYTES;
    const std::uint64_t groups = BUFFER_BYTES / group_bytes;
    unsigned char* lines = buffer();
    std::uint64_t value = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(mix.run(lines, groups, ++value));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * groups * group_bytes));
}

}  // namespace

int main(int argc, char** argv)
{
    for (const LineMix& mix : line_mixes()) {
        const std::string name = std::string("line_mix/") + mix.name + "/256MiB";
        benchmark::RegisterBenchmark(name.c_str(), [&mix](benchmark::State& state) {
            run_mix(state, mix);
        })->UseRealTime();
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
