// The cost of one clock_ticks reading, for each time source that this system offers. Two
// readings bracket every timed kernel run, so this is the clock's share of each interval.
#include <benchmark/benchmark.h>

#include "interval_clock.h"
#include "win32_api.h"

namespace {

enum class Source { precise_interrupt_time, unbiased_interrupt_time, tick_count };

template <typename Function>
Function find_export(const char* module_name, const char* export_name)
{
    HMODULE module = LoadLibraryA(module_name);
    if (module == nullptr) {
        return nullptr;
    }
    return reinterpret_cast<Function>(
        reinterpret_cast<void (*)()>(GetProcAddress(module, export_name)));
}

// Points the clock at the one source, as clock_init leaves it on a system that offers that
// source first. A source that this system lacks is reported as skipped.
void read_clock(benchmark::State& state, Source source)
{
    precise_clock = nullptr;
    unbiased_clock = nullptr;
    if (source == Source::precise_interrupt_time) {
        precise_clock = find_export<PreciseClock>("ntdll.dll", "RtlGetInterruptTimePrecise");
    } else if (source == Source::unbiased_interrupt_time) {
        unbiased_clock = find_export<UnbiasedClock>("kernel32.dll", "QueryUnbiasedInterruptTime");
    }
    if (source != Source::tick_count && precise_clock == nullptr && unbiased_clock == nullptr) {
        state.SkipWithError("this system does not offer the source");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(clock_ticks());
    }
}

}  // namespace

BENCHMARK_CAPTURE(read_clock, precise_interrupt_time, Source::precise_interrupt_time);
BENCHMARK_CAPTURE(read_clock, unbiased_interrupt_time, Source::unbiased_interrupt_time);
BENCHMARK_CAPTURE(read_clock, tick_count, Source::tick_count);

BENCHMARK_MAIN();
