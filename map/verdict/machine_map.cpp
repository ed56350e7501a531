/*
 * Reduces the measurements of a whole-machine run to saturation points, verdicts, loaded latencies
 * and eviction answers. summarise_machine_map() drives the rest and needs main memory's latency
 * before it can group caches or judge evictions. saturation_index() is the common base of the
 * loaded-latency figures: both the summary of a mix and the interpolation in latency_at() stop at
 * the point it picks. Figures that cannot be worked out stay empty rather than zero.
 */
#include "verdict/machine_map.h"

#include <algorithm>

#include "memory_units.h"
#include "verdict/limits.h"

namespace {

// A phase with no steal figure counts as not stolen.
bool stolen(std::optional<double> fraction)
{
    return fraction && *fraction > STOLEN_SHARE;
}

}  // namespace

std::size_t saturation_index(const std::vector<LoadedPoint>& points)
{
    // On equal bandwidth the earlier point wins, so rates of 10, 40, 55, 55 give index 2. An empty
    // list also gives 0, so callers check for points before they use the index.
    std::size_t most = 0;
    for (std::size_t index = 1; index < points.size(); ++index) {
        if (machine_bytes_per_s(points[index]) > machine_bytes_per_s(points[most]))
            most = index;
    }
    return most;
}

const char* machine_limit_name(MachineLimit limit)
{
    return limit == MachineLimit::bandwidth ? "bandwidth" : "reads in flight";
}

std::optional<std::size_t> saturation_cpus(const std::vector<ScalingPoint>& scaling)
{
    // Measured against the highest rate at any count, not the last one, because streaming may fall
    // again as CPUs are added. Rates of 10, 20, 29 and 30 on 1 to 4 CPUs set the bar at 28.5, so
    // the answer is 3 CPUs.
    double most = 0;
    for (const ScalingPoint& point : scaling)
        most = std::max(most, point.streaming_bytes_per_s.value_or(0));
    if (most <= 0)
        return std::nullopt;
    for (std::size_t index = 0; index < scaling.size(); ++index) {
        const ScalingPoint& point = scaling[index];
        if (point.streaming_bytes_per_s.value_or(0) < SATURATION_SHARE * most)
            continue;
        // Reached at the last count alone: still growing, unless one CPU is all there is.
        if (index + 1 == scaling.size() && index > 0)
            return std::nullopt;
        return point.cpus;
    }
    return std::nullopt;
}

MachineVerdict machine_verdict(const std::vector<ScalingPoint>& scaling)
{
    MachineVerdict verdict;
    if (scaling.empty())
        return verdict;
    // The last point must be the one with all CPUs, since both its rates set the verdict.
    const ScalingPoint& all = scaling.back();
    if (!all.streaming_bytes_per_s || !all.chains_bytes_per_s || *all.streaming_bytes_per_s <= 0)
        return verdict;
    verdict.chains_share = *all.chains_bytes_per_s / *all.streaming_bytes_per_s;
    verdict.limit = *verdict.chains_share >= CEILING_SHARE ? MachineLimit::bandwidth
                                                           : MachineLimit::reads_in_flight;
    // The bar is the streaming of all CPUs, not of each count. If that is 100 and the chains reach
    // 50, 82 and 85 on 2, 4 and 8 CPUs, the share is 0.85 and 4 CPUs are the fewest to reach 80.
    // The count stays empty when none does.
    for (const ScalingPoint& point : scaling) {
        if (point.chains_bytes_per_s.value_or(0) >= CEILING_SHARE * *all.streaming_bytes_per_s) {
            verdict.cpus = point.cpus;
            break;
        }
    }
    return verdict;
}

std::optional<double> latency_at(const std::vector<LoadedPoint>& points, double bytes_per_s)
{
    if (points.empty())
        return std::nullopt;
    // Points past the saturation are left out: bandwidth can drop there while latency differs, so
    // one rate could match two latencies.
    const std::size_t last = saturation_index(points);
    for (std::size_t index = 1; index <= last; ++index) {
        const LoadedPoint& low = points[index - 1];
        const LoadedPoint& high = points[index];
        const double low_bytes = machine_bytes_per_s(low);
        const double high_bytes = machine_bytes_per_s(high);
        if (bytes_per_s < low_bytes || bytes_per_s > high_bytes)
            continue;
        // Equal rates at both ends would divide by zero below; the later point's latency is taken
        // instead.
        if (high_bytes <= low_bytes)
            return high.one_chain_ns;
        // Linear between the two points: from 40 GB/s at 100 ns to 60 GB/s at 140 ns, a rate of 45
        // lies 0.25 along and gives 110 ns.
        const double along = (bytes_per_s - low_bytes) / (high_bytes - low_bytes);
        return low.one_chain_ns + along * (high.one_chain_ns - low.one_chain_ns);
    }
    return std::nullopt;
}

MixSummary summarise_mix(const MixCurve& curve)
{
    MixSummary summary;
    summary.stolen = stolen(curve.steal_fraction);
    const std::vector<LoadedPoint>& points = curve.points;
    for (const LoadedPoint& point : points) {
        // A point without a delay is the chain running with no load beside it.
        if (!point.delay && point.one_chain_ns > 0)
            summary.idle_latency_ns = point.one_chain_ns;
    }
    if (points.empty())
        return summary;
    const std::size_t most = saturation_index(points);
    summary.points_to_saturation = most + 1;
    const LoadedPoint& saturation = points[most];
    if (!saturation.delay)
        return summary;  // no load was measured: no saturation
    const double bytes_per_s = machine_bytes_per_s(saturation);
    summary.saturation_bytes_per_s = bytes_per_s;
    summary.latency_at_half_ns = latency_at(points, 0.5 * bytes_per_s);
    summary.latency_at_90_percent_ns = latency_at(points, 0.9 * bytes_per_s);
    // Reads a second times seconds a read: with 64-byte lines, 64 GB/s is 1e9 reads a second, and
    // at 100 ns each that keeps 100 in flight. The 1e-9 turns nanoseconds into seconds.
    summary.reads_in_flight =
        bytes_per_s / static_cast<double>(LINE_BYTES) * saturation.one_chain_ns * 1e-9;
    return summary;
}

std::optional<bool> is_evicted(std::optional<double> alone_ns, std::optional<double> loaded_ns,
                               std::optional<double> memory_ns)
{
    // Memory no slower than the buffer alone leaves no gap to measure against, so there is no
    // answer.
    if (!alone_ns || !loaded_ns || !memory_ns || *memory_ns <= *alone_ns)
        return std::nullopt;
    // Alone at 10 ns and memory at 90 ns put the threshold at 50 ns; a loaded time of exactly 50
    // is not yet an eviction.
    return *loaded_ns > *alone_ns + EVICTED_SHARE * (*memory_ns - *alone_ns);
}

MachineMapSummary summarise_machine_map(const MachineRun& machine)
{
    MachineMapSummary summary;
    summary.saturation_cpus = saturation_cpus(machine.scaling);
    summary.verdict = machine_verdict(machine.scaling);
    // One entry for each point, even where no steal was measured, keeps the flags aligned with
    // machine.scaling by index.
    for (const ScalingPoint& point : machine.scaling)
        summary.scaling_stolen.push_back(stolen(point.steal_fraction));
    for (const MixCurve& curve : machine.mixes)
        summary.mixes.push_back(summarise_mix(curve));
    // Comes before the groups and evictions below, which both take this latency. Without
    // single-core figures it stays empty and each eviction answer is then none.
    if (!machine.one_core.empty())
        summary.memory_latency_ns = machine.one_core.front().latency_ns;
    summary.handoff_ns = median_matrix_ns(machine.handoffs);
    summary.groups = cache_groups(machine.handoffs, machine.caches, summary.memory_latency_ns);
    for (const EvictionCheck& check : machine.evictions) {
        summary.evictions.push_back(
            {is_evicted(check.alone_ns, check.group.loaded_ns, summary.memory_latency_ns),
             is_evicted(check.alone_ns, check.others.loaded_ns, summary.memory_latency_ns)});
    }
    summary.handoffs_stolen = stolen(machine.steal_fraction);
    return summary;
}
