/*
 * Measures streaming and chains on growing numbers of CPUs and boils the rounds down to one point
 * per count. Each round goes through all the counts before the next begins, so that a passing
 * disturbance touches one round of a count and the median can drop it. Steal is read around each
 * pair of runs.
 */
#include "machine/scaling.h"

#include <algorithm>

#include "machine/pieces.h"
#include "machine/steal.h"
#include "machine/time_bound.h"
#include "samples/statistics.h"
#include "system/system.h"

namespace {

// Rounds over the counts, streaming and chains alternating; the median round's figures.
constexpr int SCALING_ROUNDS = 3;
// Long beside the time for every CPU to reach its pace, short enough for every count of a
// large machine in seconds.
constexpr double SCALING_RUN_S = 0.5;

// One count's figures, an element per completed round; the three vectors grow together, so an
// index means the same round in each.
struct Taken {
    std::vector<double> streaming;
    std::vector<double> chains;
    std::vector<std::vector<SlotWork>> streaming_work;  // per round, for the shares
};

// Of the total, the least and the most one CPU moved.
std::pair<double, double> shares_of(const std::vector<SlotWork>& work)
{
    // Of a total of 40 GB/s, slots at 10, 10 and 20 give 0.25 and 0.5. A slot without time counts
    // as 0, and so does every slot when the total is 0.
    const double total = total_bytes_per_s(work);
    double least = 1;
    double most = 0;
    for (const SlotWork& slot : work) {
        const double share = total > 0 && slot.seconds > 0 ? total_bytes_per_s({slot}) / total : 0;
        least = std::min(least, share);
        most = std::max(most, share);
    }
    return {least, most};
}

}  // namespace

std::vector<std::size_t> scaling_counts(std::size_t cpus)
{
    std::vector<std::size_t> counts;
    // The strict bound keeps the last count from appearing twice: 8 CPUs give 1, 2, 4 and then 8
    // from below, 6 give 1, 2, 4, 6.
    for (std::size_t count = 1; count < cpus; count *= 2)
        counts.push_back(count);
    if (cpus > 0)
        counts.push_back(cpus);
    return counts;
}

std::vector<ScalingPoint> measure_scaling(MachineWorkers& workers, const std::vector<int>& cpus,
                                          std::uint32_t knee_chains, int& lost_runs)
{
    const std::vector<std::size_t> counts = scaling_counts(cpus.size());
    std::vector<Taken> taken(counts.size());
    std::vector<std::optional<double>> steal(counts.size());
    for (int round = 0; round < SCALING_ROUNDS && !interrupted(); ++round) {
        for (std::size_t index = 0; index < counts.size() && !interrupted(); ++index) {
            const std::size_t count = counts[index];
            const std::vector<int> active(cpus.begin(), cpus.begin() + static_cast<long>(count));
            const StealMark mark = mark_steal(active);
            const std::vector<SlotWork> streaming = run_for_whole(
                workers.crew, count, SCALING_RUN_S,
                [&](std::size_t slot) {
                    return stream_piece(workers.buffers[slot], workers.reads, STREAM_PIECE_LINES);
                },
                lost_runs);
            const std::vector<SlotWork> chains = run_for_whole(
                workers.crew, count, SCALING_RUN_S,
                [&](std::size_t slot) {
                    return chase_piece(workers.buffers[slot], knee_chains,
                                       chase_piece_steps(knee_chains));
                },
                lost_runs);
            // An interrupt in either run drops both, so that no shortened run enters the medians.
            if (interrupted())
                break;
            const std::optional<double> stolen = steal_since(mark, active);
            // Keeps the worst round's steal, not the median's; it stays empty if no round could
            // read it.
            if (stolen)
                steal[index] = std::max(steal[index].value_or(0), *stolen);
            taken[index].streaming.push_back(total_bytes_per_s(streaming));
            taken[index].chains.push_back(total_bytes_per_s(chains));
            taken[index].streaming_work.push_back(streaming);
        }
    }
    std::vector<ScalingPoint> points;
    for (std::size_t index = 0; index < counts.size(); ++index) {
        const Taken& count = taken[index];
        // A count that an interrupt kept from finishing a single round gets no point. The check
        // also makes sure that the median dereferenced below exists.
        if (count.streaming.empty())
            continue;
        ScalingPoint point;
        point.cpus = counts[index];
        point.streaming_bytes_per_s = median_of(count.streaming);
        point.chains_bytes_per_s = median_of(count.chains);
        // The shares of the round nearest the median.
        std::size_t nearest = 0;
        // With three rounds the median is one of them, at distance 0; on a tie the earlier round
        // stays. The shares describe the streaming runs only.
        for (std::size_t round = 1; round < count.streaming.size(); ++round) {
            if (std::abs(count.streaming[round] - *point.streaming_bytes_per_s) <
                std::abs(count.streaming[nearest] - *point.streaming_bytes_per_s))
                nearest = round;
        }
        const auto [least, most] = shares_of(count.streaming_work[nearest]);
        point.least_cpu_share = least;
        point.most_cpu_share = most;
        point.steal_fraction = steal[index];
        points.push_back(point);
    }
    return points;
}
