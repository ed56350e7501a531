#include "machine/loaded_latency.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "machine/mix_load.h"
#include "machine/pieces.h"
#include "machine/steal.h"
#include "machine/time_bound.h"
#include "memory_units.h"
#include "samples/statistics.h"
#include "system/system.h"
#include "verdict/machine_map.h"

namespace {

// At each point, the runs of one chain and of the knee chains alternate this many times, each
// this long; the medians are the point's figures.
constexpr int POINT_ROUNDS = 3;
constexpr double POINT_RUN_S = 0.03;
// Before the first run of a point, the load's threads reach their pace.
constexpr std::chrono::milliseconds LOAD_SETTLE{3};
// The delays the search starts from, beside idle and full speed: each about four times the last,
// until the load no longer counts beside the chains.
constexpr std::int64_t FIRST_DELAY = 1;
constexpr std::int64_t DELAY_FACTOR = 4;
constexpr std::int64_t MOST_DELAY = 1 << 20;

// One timed run of the measuring slot while the load goes on, and the load's bytes over it.
struct PointRun {
    SlotWork work;
    std::uint64_t load_bytes = 0;
};

// A run of K chains of POINT_RUN_S, taken whole (time_bound.h).
PointRun run_chains(MachineBuffer& buffer, const MixLoad& load, std::uint32_t k, int& lost_runs)
{
    return take_whole(
        [&] {
            const std::uint64_t load_before = mix_load_bytes(load);
            const SlotWork work =
                work_for(POINT_RUN_S, [&] { return chase_piece(buffer, k, chase_piece_steps(k)); });
            return PointRun{work, mix_load_bytes(load) - load_before};
        },
        [](const PointRun& run) { return run.work.lost_cpu; }, lost_runs);
}

LoadedPoint measure_point(MachineWorkers& workers, const LineMix& mix,
                          std::optional<std::int64_t> delay, std::uint32_t knee_chains,
                          int& lost_runs)
{
    MixLoad load;
    load.mix = &mix;
    load.delay = delay;
    load.counters = std::vector<LoadCounter>(workers.buffers.size());
    std::vector<double> one_chain_s;
    std::vector<double> knee_s;
    std::vector<double> chains_bytes_per_s;
    double load_bytes = 0;
    double load_seconds = 0;
    run_on_crew(workers.crew, [&](std::size_t slot) {
        if (slot != 0) {
            run_mix_load(load, workers.buffers[slot], slot);
            return;
        }
        if (delay)
            std::this_thread::sleep_for(LOAD_SETTLE);
        MachineBuffer& buffer = workers.buffers.front();
        for (int round = 0; round < POINT_ROUNDS && !interrupted(); ++round) {
            for (std::uint32_t k : {std::uint32_t{1}, knee_chains}) {
                const PointRun run = run_chains(buffer, load, k, lost_runs);
                const SlotWork& work = run.work;
                if (work.lines == 0)
                    continue;
                const double per_step_s = work.seconds / static_cast<double>(work.lines) * k;
                (k == 1 ? one_chain_s : knee_s).push_back(per_step_s);
                if (k == knee_chains)
                    chains_bytes_per_s.push_back(static_cast<double>(work.lines * LINE_BYTES) /
                                                 work.seconds);
                load_bytes += static_cast<double>(run.load_bytes);
                load_seconds += work.seconds;
            }
        }
        load.stop.store(true, std::memory_order_relaxed);
    });
    LoadedPoint point;
    point.delay = delay;
    point.load_bytes_per_s = load_seconds > 0 ? load_bytes / load_seconds : 0;
    point.chains_bytes_per_s = median_of(chains_bytes_per_s).value_or(0);
    point.latency_ns = median_of(knee_s).value_or(0) * 1e9;
    point.one_chain_ns = median_of(one_chain_s).value_or(0) * 1e9;
    return point;
}

// The load's order: idle (no delay) first, then from the longest delay to full speed.
bool lighter(const LoadedPoint& a, const LoadedPoint& b)
{
    if (!a.delay || !b.delay)
        return !a.delay && b.delay;
    return *a.delay > *b.delay;
}

// A delay strictly between a lighter point's and a heavier one's, or none where they are
// neighbours. From idle, a delay past the longest measured.
std::optional<std::int64_t> between(std::optional<std::int64_t> lighter_delay,
                                    std::int64_t heavier_delay)
{
    if (!lighter_delay) {
        if (heavier_delay >= MOST_DELAY)
            return std::nullopt;
        return std::max(FIRST_DELAY, heavier_delay * DELAY_FACTOR);
    }
    const std::int64_t high = *lighter_delay;
    const std::int64_t low = heavier_delay;
    if (high - low < 2)
        return std::nullopt;
    // Halfway on a log scale, where the bandwidth goes as the inverse of the delay.
    const double middle =
        std::sqrt(static_cast<double>(std::max<std::int64_t>(low, 1)) * static_cast<double>(high));
    return std::clamp(static_cast<std::int64_t>(std::lround(middle)), low + 1, high - 1);
}

}  // namespace

std::optional<std::int64_t> next_delay(const std::vector<LoadedPoint>& points)
{
    if (points.empty())
        return std::nullopt;
    const double saturation = machine_bytes_per_s(points[saturation_index(points)]);
    const double idle_ns = points.front().one_chain_ns;
    // A step's width: the wider of its bandwidth's and its latency's, each over its share.
    std::optional<std::int64_t> widest_split;
    double widest = -1;
    for (std::size_t index = 1; index < points.size(); ++index) {
        const LoadedPoint& lighter_point = points[index - 1];
        const LoadedPoint& heavier = points[index];
        if (!heavier.delay)
            continue;
        const double bandwidth_step =
            std::abs(machine_bytes_per_s(heavier) - machine_bytes_per_s(lighter_point)) /
            (LOADED_STEP_SHARE * saturation);
        const double latency_step =
            idle_ns > 0 ? std::abs(heavier.one_chain_ns - lighter_point.one_chain_ns) /
                              (LATENCY_STEP_SHARE * idle_ns)
                        : 0;
        const double step = std::max(bandwidth_step, latency_step);
        const std::optional<std::int64_t> split = between(lighter_point.delay, *heavier.delay);
        if (split && step > widest) {
            widest = step;
            widest_split = split;
        }
    }
    if (widest <= 1 && points.size() >= LEAST_LOADED_POINTS)
        return std::nullopt;
    return widest_split;
}

MixCurve measure_mix(MachineWorkers& workers, const LineMix& mix, std::uint32_t knee_chains,
                     int& lost_runs)
{
    MixCurve curve;
    curve.mix = mix.name;
    curve.reads = mix.reads;
    curve.writes = mix.writes;
    const StealMark mark = mark_steal(workers.cpus);
    curve.points.push_back(measure_point(workers, mix, std::nullopt, knee_chains, lost_runs));
    if (workers.buffers.size() > 1) {
        for (std::int64_t delay : {std::int64_t{0}, FIRST_DELAY}) {
            if (!interrupted())
                curve.points.push_back(measure_point(workers, mix, delay, knee_chains, lost_runs));
        }
    }
    std::sort(curve.points.begin(), curve.points.end(), lighter);
    while (workers.buffers.size() > 1 && curve.points.size() < MOST_LOADED_POINTS &&
           !interrupted()) {
        const std::optional<std::int64_t> delay = next_delay(curve.points);
        if (!delay)
            break;
        curve.points.push_back(measure_point(workers, mix, delay, knee_chains, lost_runs));
        std::sort(curve.points.begin(), curve.points.end(), lighter);
    }
    curve.steal_fraction = steal_since(mark, workers.cpus);
    return curve;
}
