#include "system/context.h"

#include <algorithm>
#include <ctime>

namespace {

// The largest cache that one core of any processor made so far can use at one level; a
// larger figure comes from a hypervisor's make-believe, such as 508 MiB of L3.
constexpr std::uint64_t LARGEST_PLAUSIBLE_CACHE = 256ull << 20;
// Where the system says how many CPUs share a cache: the largest share of one CPU. A server's
// 504 MB last level shared by 256 CPUs passes; a guest's 480 MiB over 2 CPUs does not. The
// largest real shares are a few MiB (a 96 MiB stacked cache over 16 CPUs: 6 MiB).
constexpr std::uint64_t LARGEST_PLAUSIBLE_SHARE = 32ull << 20;

std::string utc_now()
{
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
#ifdef _WIN32
    gmtime_s(&parts, &now);
#else
    gmtime_r(&now, &parts);
#endif
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

}  // namespace

Context read_context(int pinned_cpu)
{
    Context context;
    context.date = utc_now();
    context.system = describe_system();
    context.processor = describe_processor();
    context.caches = reported_caches(pinned_cpu);
    context.nodes = memory_nodes();
    context.large_page_setting = large_page_setting();
    context.pinned_cpu = pinned_cpu;
    return context;
}

int node_of_cpu(int cpu, const std::vector<MemoryNode>& nodes)
{
    for (const MemoryNode& node : nodes) {
        if (std::find(node.cpus.begin(), node.cpus.end(), cpu) != node.cpus.end())
            return node.node;
    }
    return ANY_NODE;
}

std::string implausible_cache(const CacheLevel& cache)
{
    if (cache.shared_by_cpus > 0) {
        if (cache.size_bytes / cache.shared_by_cpus > LARGEST_PLAUSIBLE_SHARE) {
            return "more than " + std::to_string(LARGEST_PLAUSIBLE_SHARE >> 20) +
                   " MiB for each of the " + std::to_string(cache.shared_by_cpus) +
                   " CPUs that share it";
        }
        return "";
    }
    if (cache.size_bytes > LARGEST_PLAUSIBLE_CACHE) {
        return "larger than any one core's cache at one level";
    }
    return "";
}

std::string compiler_text()
{
#if defined(__clang__)
    return "Clang " __clang_version__;
#elif defined(__GNUC__)
    return "GCC " __VERSION__;
#else
    return "unknown";
#endif
}

std::uint64_t first_level_bytes(const std::vector<CacheLevel>& caches)
{
    for (const CacheLevel& cache : caches) {
        if (cache.level == 1 && cache.type != "instruction" && implausible_cache(cache).empty())
            return cache.size_bytes;
    }
    return 0;
}

std::uint64_t deepest_replay_bytes(const std::vector<CacheLevel>& caches)
{
    // Where no cache beyond the first levels is believed, the last level of a current
    // processor's core is at least this large, and a replay this deep still takes milliseconds.
    constexpr std::uint64_t LEAST = 32ull << 20;
    std::uint64_t largest = 0;
    for (const CacheLevel& cache : caches) {
        if (cache.type != "instruction" && implausible_cache(cache).empty())
            largest = std::max(largest, cache.size_bytes);
    }
    return std::max(largest, LEAST);
}
