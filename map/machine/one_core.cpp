#include "machine/one_core.h"

#include <algorithm>

#include "machine/pieces.h"
#include "machine/time_bound.h"
#include "memory_units.h"
#include "samples/statistics.h"
#include "system/system.h"
#include "verdict/curves.h"

namespace {

// Rounds over the chain counts, and each run's length: a few hundred thousand reads at one
// chain, and the median of three rounds against a neighbour's disturbance.
constexpr int ONE_CORE_ROUNDS = 3;
constexpr double ONE_CORE_RUN_S = 0.03;
// An untimed walk before the first round, to put the TLB and the private caches in the walk's
// own state.
constexpr double WARM_WALK_S = 0.01;

}  // namespace

std::vector<OneCorePoint> measure_one_core(MachineWorkers& workers, int& lost_runs)
{
    MachineBuffer& buffer = workers.buffers.front();
    run_for(workers.crew, 1, WARM_WALK_S,
            [&](std::size_t) { return chase_piece(buffer, 1, chase_piece_steps(1)); });
    const std::size_t counts = std::size(ONE_CORE_CHAINS);
    std::vector<std::vector<double>> seconds_per_line(counts);
    for (int round = 0; round < ONE_CORE_ROUNDS && !interrupted(); ++round) {
        for (std::size_t index = 0; index < counts && !interrupted(); ++index) {
            const std::uint32_t k = ONE_CORE_CHAINS[index];
            const SlotWork work =
                run_for_whole(
                    workers.crew, 1, ONE_CORE_RUN_S,
                    [&](std::size_t) { return chase_piece(buffer, k, chase_piece_steps(k)); },
                    lost_runs)
                    .front();
            if (work.lines > 0)
                seconds_per_line[index].push_back(work.seconds / static_cast<double>(work.lines));
        }
    }
    std::vector<OneCorePoint> curve;
    for (std::size_t index = 0; index < counts; ++index) {
        const std::optional<double> per_line = median_of(seconds_per_line[index]);
        if (!per_line || interrupted())
            continue;
        const std::uint32_t k = ONE_CORE_CHAINS[index];
        curve.push_back({k, *per_line * k * 1e9, static_cast<double>(LINE_BYTES) / *per_line});
    }
    return curve;
}

std::uint32_t knee_chains(const std::vector<OneCorePoint>& curve)
{
    double most = 0;
    for (const OneCorePoint& point : curve)
        most = std::max(most, point.bytes_per_s);
    for (const OneCorePoint& point : curve) {
        if (point.bytes_per_s >= KNEE_SHARE * most)
            return point.chains;
    }
    return 1;
}
