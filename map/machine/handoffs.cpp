#include "machine/handoffs.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <random>

#include "run/pinned_threads.h"
#include "system/system.h"

namespace {

constexpr std::uint64_t LEAST_TRIPS = 200;
constexpr std::uint64_t MOST_TRIPS = 20000;
constexpr double TRIP_GUESS_S = 1e-6;
// Round trips before the timed ones: the second CPU is woken, and both caches' state settles.
constexpr std::uint64_t WARM_TRIPS = 100;

// The line that the two CPUs hand each other, alone on it.
struct alignas(64) HandedLine {
    std::atomic<std::uint64_t> turn{0};
};

// Writes odd turns and waits for the even ones after them; the other side the reverse.
void hand_over(HandedLine& line, std::uint64_t first, std::uint64_t trips, bool leads)
{
    for (std::uint64_t trip = first; trip < first + trips; ++trip) {
        const std::uint64_t mine = 2 * trip + (leads ? 1 : 2);
        const std::uint64_t theirs = mine - 1;
        while (line.turn.load(std::memory_order_acquire) != theirs)
            cpu_pause();
        line.turn.store(mine, std::memory_order_release);
    }
}

// Half the round trip between slots a and b, in ns; none where an interrupt came.
std::optional<double> time_pair(MachineWorkers& workers, std::size_t a, std::size_t b,
                                std::uint64_t trips)
{
    HandedLine line;
    double seconds = 0;
    run_on_crew(workers.crew, [&](std::size_t slot) {
        if (slot != a && slot != b)
            return;
        const bool leads = slot == a;
        hand_over(line, 0, WARM_TRIPS, leads);
        using Clock = std::chrono::steady_clock;
        const Clock::time_point start = Clock::now();
        hand_over(line, WARM_TRIPS, trips, leads);
        if (leads)
            seconds = std::chrono::duration<double>(Clock::now() - start).count();
    });
    if (interrupted() || seconds <= 0)
        return std::nullopt;
    return seconds / static_cast<double>(2 * trips) * 1e9;
}

}  // namespace

std::uint64_t handoff_trips(std::size_t pairs)
{
    if (pairs == 0)
        return 0;
    const double per_pair_s = HANDOFF_BUDGET_S / static_cast<double>(pairs * HANDOFF_ROUNDS);
    return std::clamp(static_cast<std::uint64_t>(per_pair_s / TRIP_GUESS_S), LEAST_TRIPS,
                      MOST_TRIPS);
}

HandoffMatrix measure_handoffs(MachineWorkers& workers, std::uint64_t seed)
{
    HandoffMatrix matrix;
    matrix.cpus = workers.cpus;
    const std::size_t n = workers.cpus.size();
    std::vector<std::pair<std::size_t, std::size_t>> pairs;
    for (std::size_t a = 0; a < n; ++a) {
        for (std::size_t b = a + 1; b < n; ++b)
            pairs.emplace_back(a, b);
    }
    const std::uint64_t trips = handoff_trips(pairs.size());
    std::mt19937_64 order(seed);
    for (int round = 0; round < HANDOFF_ROUNDS && !pairs.empty() && !interrupted(); ++round) {
        std::shuffle(pairs.begin(), pairs.end(), order);
        std::vector<std::optional<double>> ns(n * n);
        for (const auto& [a, b] : pairs) {
            if (interrupted())
                return matrix;
            // One round trip holds both directions: the matrix is symmetric.
            const std::optional<double> half = time_pair(workers, a, b, trips);
            ns[a * n + b] = half;
            ns[b * n + a] = half;
        }
        matrix.rounds_ns.push_back(std::move(ns));
    }
    return matrix;
}
