/*
 * Builds the JSON of a machine run by joining what was measured with what was concluded from it.
 * machine_json lays out the document and calls a helper for each larger part. The measured lists
 * and the summary's lists run in parallel and are joined by index, so they must have the same
 * length and order. Missing values become null or an empty list and the member stays, so a reader
 * finds the same members in any run.
 */
#include "reports/machine_json.h"

#include "reports/json_figure.h"

using json = nlohmann::ordered_json;

namespace {

// Keeps "no count" apart from a count of 0, which would be a number.
json optional_count(std::optional<std::size_t> count)
{
    return count ? json(*count) : json(nullptr);
}

// A list, not a boolean, so that another flag can be added without changing the field's type.
json flags_json(bool stolen)
{
    // A default-made json is null; asking for an array makes the empty case [].
    json flags = json::array();
    if (stolen)
        flags.push_back("stolen");
    return flags;
}

// The points keep the order they were measured in; with none the member is [].
json one_core_json(const MachineRun& machine)
{
    json points = json::array();
    for (const OneCorePoint& point : machine.one_core) {
        // The library turns a braced list into an object when each element is a pair starting with
        // a string, and this makes one object per point.
        points.push_back({{"chains", point.chains},
                          {"latency_ns", point.latency_ns},
                          {"bytes_per_s", point.bytes_per_s}});
    }
    return points;
}

// The rates and shares come from the run, the stolen flag from the summary.
json scaling_json(const MachineRun& machine, const MachineMapSummary& summary)
{
    json points = json::array();
    for (std::size_t index = 0; index < machine.scaling.size(); ++index) {
        // The loop goes by index because scaling_stolen[index] below belongs to this same point.
        const ScalingPoint& point = machine.scaling[index];
        points.push_back({{"cpus", point.cpus},
                          {"streaming_bytes_per_s", json_figure(point.streaming_bytes_per_s)},
                          {"chains_bytes_per_s", json_figure(point.chains_bytes_per_s)},
                          {"least_cpu_share", json_figure(point.least_cpu_share)},
                          {"most_cpu_share", json_figure(point.most_cpu_share)},
                          {"steal_fraction", json_figure(point.steal_fraction)},
                          {"flags", flags_json(summary.scaling_stolen[index])}});
    }
    return points;
}

// One entry per mix, with the curve's points nested inside and the figures derived from them
// beside the list.
json loaded_json(const MachineRun& machine, const MachineMapSummary& summary)
{
    json mixes = json::array();
    for (std::size_t index = 0; index < machine.mixes.size(); ++index) {
        const MixCurve& curve = machine.mixes[index];
        // Taken by position, so the summary must hold one entry per curve, in the curves' order.
        const MixSummary& mix = summary.mixes[index];
        json points = json::array();
        for (const LoadedPoint& point : curve.points) {
            // No delay is written as null, not as 0. The machine's rate is worked out from the
            // point, as it is for the CSV.
            points.push_back({{"delay", point.delay ? json(*point.delay) : json(nullptr)},
                              {"load_bytes_per_s", point.load_bytes_per_s},
                              {"machine_bytes_per_s", machine_bytes_per_s(point)},
                              {"latency_ns", point.latency_ns},
                              {"one_chain_ns", point.one_chain_ns}});
        }
        mixes.push_back({{"mix", curve.mix},
                         {"reads", curve.reads},
                         {"writes", curve.writes},
                         {"points", points},
                         {"saturation_bytes_per_s", json_figure(mix.saturation_bytes_per_s)},
                         {"idle_latency_ns", json_figure(mix.idle_latency_ns)},
                         {"latency_at_half_ns", json_figure(mix.latency_at_half_ns)},
                         {"latency_at_90_percent_ns", json_figure(mix.latency_at_90_percent_ns)},
                         {"reads_in_flight", json_figure(mix.reads_in_flight)},
                         {"steal_fraction", json_figure(curve.steal_fraction)},
                         {"flags", flags_json(mix.stolen)}});
    }
    return mixes;
}

// A list of rows, one per handing CPU, with a cell per receiving CPU, in the order of
// handoffs.cpus.
json matrix_json(const MachineRun& machine, const MachineMapSummary& summary)
{
    const std::size_t n = machine.handoffs.cpus.size();
    json rows = json::array();
    for (std::size_t from = 0; from < n; ++from) {
        json row = json::array();
        // The diagonal is kept, so a cell's position alone tells its CPU. Nothing here asks
        // whether rounds were measured, so handoff_ns must hold n * n entries whenever there are n
        // CPUs: 16 for 4.
        for (std::size_t to = 0; to < n; ++to)
            row.push_back(json_figure(summary.handoff_ns[from * n + to]));
        rows.push_back(row);
    }
    return rows;
}

// The verdict has three states: true, false and null where it is not known.
json eviction_load_json(const EvictionLoad& load, std::optional<bool> evicted)
{
    return {{"cpus", load.cpus},
            {"loaded_ns", json_figure(load.loaded_ns)},
            {"evicted", evicted ? json(*evicted) : json(nullptr)}};
}

// Puts two kinds of group into one list, told apart by "from": those found in the handoff times
// come first, then those the system reports. The two kinds have different members, so a reader
// must look at "from" first.
json groups_json(const MachineRun& machine, const MachineMapSummary& summary)
{
    json groups = json::array();
    for (const HandoffTier& tier : summary.groups.tiers) {
        // unsteady_pairs is one count for the whole summary, repeated in each tier; without tiers
        // it is not written.
        groups.push_back({{"from", "handoffs"},
                          {"below_ns", tier.below_ns},
                          {"groups", tier.groups},
                          {"chained_pairs", tier.chained_pairs},
                          {"unsteady_pairs", summary.groups.unsteady_pairs}});
    }
    for (const ReportedGroups& reported : summary.groups.reported) {
        // Stays null when no eviction check was made for this level.
        json eviction = nullptr;
        // Checks are matched to groups by cache level, not position, while each verdict is matched
        // to its check by position. Were a level checked twice, the later check would stand.
        for (std::size_t index = 0; index < machine.evictions.size(); ++index) {
            const EvictionCheck& check = machine.evictions[index];
            const EvictionVerdict& verdict = summary.evictions[index];
            if (check.level == reported.level) {
                eviction = {{"buffer_bytes", check.buffer_bytes},
                            {"alone_ns", json_figure(check.alone_ns)},
                            {"group", eviction_load_json(check.group, verdict.by_group)},
                            {"others", eviction_load_json(check.others, verdict.by_others)}};
            }
        }
        // Level 3 is written as "L3". The sizes and groups go in as they are reported, and
        // handoffs_agree tells whether the timings bear them out.
        groups.push_back({{"from", "system"},
                          {"level", "L" + std::to_string(reported.level)},
                          {"sizes_bytes", reported.sizes_bytes},
                          {"groups", reported.groups},
                          {"handoffs_agree", reported.handoffs_agree},
                          {"eviction", eviction}});
    }
    return groups;
}

}  // namespace

// The members come out in the order written here, since ordered_json keeps insertion order; moving
// a line moves the field in the document.
json machine_json(const MachineRun& machine, const MachineMapSummary& summary)
{
    // Built first to keep the return readable. Without a limit the object is still there, with a
    // null limit.
    json verdict = {
        {"limit",
         summary.verdict.limit ? json(machine_limit_name(*summary.verdict.limit)) : json(nullptr)},
        {"cpus", optional_count(summary.verdict.cpus)},
        {"chains_share", json_figure(summary.verdict.chains_share)}};
    return {{"cpus", machine.cpus},
            {"measuring_cpu", machine.cpus.empty() ? json(nullptr) : json(machine.cpus.front())},
            {"buffer_bytes", machine.buffer_bytes},
            {"pages", pages_name(machine.pages)},
            {"large_page_fraction", json_figure(machine.large_page_fraction)},
            {"knee_chains", machine.knee_chains == 0 ? json(nullptr) : json(machine.knee_chains)},
            {"one_core", one_core_json(machine)},
            {"scaling", scaling_json(machine, summary)},
            {"saturation_cpus", optional_count(summary.saturation_cpus)},
            {"verdict", verdict},
            {"loaded_latency", loaded_json(machine, summary)},
            {"core_to_core_ns", matrix_json(machine, summary)},
            {"core_to_core_steal_fraction", json_figure(machine.steal_fraction)},
            {"core_to_core_flags", flags_json(summary.handoffs_stolen)},
            {"cache_groups", groups_json(machine, summary)},
            {"lost_runs", machine.lost_runs}};
}
