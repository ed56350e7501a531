// The core's clock from the chain of dependent adds, as mlp-map takes it: one add a cycle, so
// the adds a second are the cycles a second. Each iteration is one call of `rounds` rounds.
// The chains of successive calls wait on nothing from one another, so that a core overlaps
// the short ones and the figure of a few rounds runs above the clock: the longer calls show
// from how many rounds on it stands.
//
//   mlp_benchmarks_core_clock --benchmark_repetitions=3
#include <benchmark/benchmark.h>

#include <cstdint>

#include "core_clock.h"

namespace {

void core_clock(benchmark::State& state)
{
    const auto rounds = static_cast<std::uint64_t>(state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(dependent_adds(rounds, 1));
    }
    const double adds =
        static_cast<double>(state.iterations()) * static_cast<double>(rounds) * ADDS_PER_ROUND;
    state.counters["GHz"] = benchmark::Counter(adds / 1e9, benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(core_clock)->RangeMultiplier(16)->Range(1, 1 << 16)->UseRealTime();

BENCHMARK_MAIN();
