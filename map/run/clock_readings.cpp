#include "run/clock_readings.h"

#include <algorithm>
#include <chrono>

#include "core_clock.h"

namespace {

// Receives the chain's end, so that the adds stay.
thread_local volatile std::uint64_t clock_sink;

}  // namespace

double read_core_clock_hz()
{
    using Clock = std::chrono::steady_clock;
    double fastest_hz = -1;
    for (int attempt = 0; attempt < CLOCK_TRIES; ++attempt) {
        const Clock::time_point start = Clock::now();
        clock_sink = dependent_adds(CLOCK_ROUNDS, 1);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        if (seconds > 0)
            fastest_hz =
                std::max(fastest_hz, static_cast<double>(CLOCK_ROUNDS * ADDS_PER_ROUND) / seconds);
    }
    return fastest_hz;
}
