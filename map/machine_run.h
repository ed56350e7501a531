// The plain data of mlp-map --machine: the whole machine's memory, measured from every CPU of
// the run at once. What each phase measured; machine/ measures it, verdict/machine_summary.h
// says what it gives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "system/system.h"

// The chain counts of the one-core curve from which the knee K of the machine's chains comes.
inline constexpr std::uint32_t ONE_CORE_CHAINS[] = {1, 2, 4, 8, 12, 16, 24, 32, 48, 64, 96, 128};

// One chain count of the measuring CPU alone on main memory.
struct OneCorePoint {
    std::uint32_t chains = 0;
    double latency_ns = 0;  // of each chain's reads: the time per step
    double bytes_per_s = 0;
};

// One CPU count of the scaling: every CPU's total over one shared interval, each CPU working
// on its own buffer until the interval's end.
struct ScalingPoint {
    std::size_t cpus = 0;  // the first `cpus` of the run's
    std::optional<double> streaming_bytes_per_s;
    std::optional<double> chains_bytes_per_s;
    // Of the streaming total, the least and the most one CPU moved: 1 / cpus each where the
    // memory shares itself evenly.
    std::optional<double> least_cpu_share;
    std::optional<double> most_cpu_share;
    std::optional<double> steal_fraction;  // of the CPUs' time, over the point; none: not counted
};

// One load level of a mix: the measuring CPU's chains while every other CPU loads.
struct LoadedPoint {
    std::optional<std::int64_t> delay;  // spin iterations after each group of lines; none: idle
    double load_bytes_per_s = 0;        // the load's, 64 bytes a line read or written
    double chains_bytes_per_s = 0;      // the measuring CPU's knee chains'
    double latency_ns = 0;              // of each of the knee chains' reads
    double one_chain_ns = 0;            // one chain's, beside the same load
};

// The machine's bandwidth at a point: the load's and the chains'.
inline double machine_bytes_per_s(const LoadedPoint& point)
{
    return point.load_bytes_per_s + point.chains_bytes_per_s;
}

// The loaded latency of one read/write mix (kernels/line_mixes.h): points in the order taken.
struct MixCurve {
    std::string mix;  // "read", "3:1", ...
    std::uint32_t reads = 0;
    std::uint32_t writes = 0;
    std::vector<LoadedPoint> points;
    std::optional<double> steal_fraction;
};

// The time to hand a modified line between two CPUs: half a round trip of a line that each
// writes in turn, taken in rounds over every pair. Row i, column j: from cpus[i] to cpus[j].
struct HandoffMatrix {
    std::vector<int> cpus;
    // Per round, cpus.size() squared, row-major; none on the diagonal and where not measured.
    std::vector<std::vector<std::optional<double>>> rounds_ns;
};

// Some CPUs streaming through their own buffers beside an eviction check's, and one chain's
// time per read over that buffer meanwhile; none: not measured.
struct EvictionLoad {
    std::vector<int> cpus;
    std::optional<double> loaded_ns;
};

// Whether a buffer that fits a cache the system reports shared stays there while the other
// CPUs said to share it stream through their own buffers: first those that the handoffs put
// in the measuring CPU's group, then the rest.
struct EvictionCheck {
    int level = 0;
    std::uint64_t cache_bytes = 0;
    std::uint64_t buffer_bytes = 0;
    std::optional<double> alone_ns;  // one chain's time per read, the others idle
    EvictionLoad group;              // the sharers in the measuring CPU's group of handoffs
    EvictionLoad others;             // the sharers outside it
};

struct MachineRun {
    std::vector<int> cpus;           // the first measures latency
    std::uint64_t buffer_bytes = 0;  // each CPU's
    PageSize pages = PageSize::small;
    std::optional<double> large_page_fraction;  // of the measuring CPU's buffer
    std::uint32_t knee_chains = 0;              // 0: no one-core curve
    std::vector<OneCorePoint> one_core;
    std::vector<ScalingPoint> scaling;
    std::vector<MixCurve> mixes;
    HandoffMatrix handoffs;
    std::vector<EvictionCheck> evictions;
    // Per CPU of `cpus`, the caches the system reports, for the groups it says share them.
    std::vector<std::vector<CacheLevel>> caches;
    std::optional<double> steal_fraction;  // of the handoffs' CPUs, over their phase
    // Timed runs whose threads lost their CPU to others in every try (machine/time_bound.h):
    // their figures stand, slower than the memory's.
    int lost_runs = 0;
};
