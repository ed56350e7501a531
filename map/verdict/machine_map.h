// What the whole machine's map says (mlp-map --machine): where the streaming stops growing,
// whether the memory's bandwidth or each core's reads in flight limit all the CPUs' chains,
// each mix's figures along its loaded-latency curve, which CPUs share a cache, and which
// phases lost time to the hypervisor.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "map_run.h"
#include "verdict/cache_groups.h"

// The streaming has stopped growing from the fewest CPUs that reach this share of its most:
// within the spread of two runs of one count.
inline constexpr double SATURATION_SHARE = 0.95;
// A phase is flagged where its CPUs lost more than this share of their time to the hypervisor.
inline constexpr double STOLEN_SHARE = 0.02;
// A buffer is evicted from a cache where its reads come this share of the way from its time
// alone to main memory's.
inline constexpr double EVICTED_SHARE = 0.5;

enum class MachineLimit { bandwidth, reads_in_flight };
const char* machine_limit_name(MachineLimit limit);  // "bandwidth", "reads in flight"

// The machine's verdict: all CPUs' chains against all CPUs' streaming, at CEILING_SHARE.
struct MachineVerdict {
    std::optional<MachineLimit> limit;
    std::optional<std::size_t> cpus;  // the fewest CPUs whose chains reach the share
    std::optional<double> chains_share;
};

struct MixSummary {
    std::optional<double> idle_latency_ns;  // one chain's, without load
    std::optional<double> saturation_bytes_per_s;
    std::optional<double> latency_at_half_ns;  // one chain's, at half the saturation
    std::optional<double> latency_at_90_percent_ns;
    std::optional<double> reads_in_flight;  // the machine's, at saturation, by Little's law
    std::size_t points_to_saturation = 0;   // idle included
    bool stolen = false;
};

// Whether each load of an eviction check evicted its buffer; none: not measured.
struct EvictionVerdict {
    std::optional<bool> by_group;
    std::optional<bool> by_others;
};

struct MachineMapSummary {
    std::optional<std::size_t> saturation_cpus;  // none: still growing at every count
    MachineVerdict verdict;
    std::vector<bool> scaling_stolen;               // per run.machine.scaling
    std::vector<MixSummary> mixes;                  // per run.machine.mixes
    std::optional<double> memory_latency_ns;        // one chain alone on main memory
    std::vector<std::optional<double>> handoff_ns;  // median_matrix_ns() of the handoffs
    CacheGroups groups;
    std::vector<EvictionVerdict> evictions;  // per run.machine.evictions
    bool handoffs_stolen = false;
};

MachineMapSummary summarise_machine_map(const MachineRun& machine);

// The saturation: where the streaming stops growing, from the points in order of CPUs.
std::optional<std::size_t> saturation_cpus(const std::vector<ScalingPoint>& scaling);

MachineVerdict machine_verdict(const std::vector<ScalingPoint>& scaling);

// The index of the point of most bandwidth (the machine's and the load's): the saturation.
std::size_t saturation_index(const std::vector<LoadedPoint>& points);

// The points of a curve in increasing order of the machine's bandwidth.
MixSummary summarise_mix(const MixCurve& curve);

// One chain's latency where the machine moves `bytes_per_s`, between the two points around it
// (points in increasing order of bandwidth, up to the saturation); none outside them.
std::optional<double> latency_at(const std::vector<LoadedPoint>& points, double bytes_per_s);

std::optional<bool> is_evicted(std::optional<double> alone_ns, std::optional<double> loaded_ns,
                               std::optional<double> memory_ns);
