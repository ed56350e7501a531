#include "system/memory_levels.h"

#include <algorithm>

#include "units.h"

namespace {

// The largest cache that one core of any processor made so far can use at one level; a
// larger figure comes from a hypervisor's make-believe, such as 508 MiB of L3.
constexpr std::uint64_t LARGEST_PLAUSIBLE_CACHE = 256ull << 20;
// Where the system says how many CPUs share a cache: the largest share of one CPU, well above
// any real processor's share and well below what guests have been given (the figures it was
// set between: docs/performance.md, the figures behind the constants).
constexpr std::uint64_t LARGEST_PLAUSIBLE_SHARE = 32ull << 20;

bool is_data_cache(const CacheLevel& cache)
{
    return cache.type != "instruction" && cache.size_bytes > 0;
}

}  // namespace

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
    if (cache.size_bytes > LARGEST_PLAUSIBLE_CACHE)
        return "larger than any one core's cache at one level";
    return "";
}

std::vector<MemoryLevel> memory_levels(const std::vector<CacheLevel>& caches)
{
    std::vector<MemoryLevel> levels;
    std::string refused;  // the first cache beyond L2 that is not believed, and why
    bool beyond_second = false;
    for (const CacheLevel& cache : caches) {
        if (!is_data_cache(cache))
            continue;
        const std::string name = "L" + std::to_string(cache.level);
        const std::string doubt = implausible_cache(cache);
        if (!doubt.empty()) {
            if (refused.empty())
                refused = name + " of " + size_text(cache.size_bytes) + " refused: " + doubt;
            continue;
        }
        const bool named = std::any_of(levels.begin(), levels.end(),
                                       [&](const MemoryLevel& l) { return l.name == name; });
        if (named)
            continue;
        beyond_second = beyond_second || cache.level > 2;
        std::string rule = "reported";
        if (!cache.source.empty())
            rule += " (" + cache.source + ")";
        if (cache.shared_by_cpus > 1)
            rule += ", shared by " + std::to_string(cache.shared_by_cpus) + " CPUs";
        levels.push_back({name, cache.size_bytes, rule});
    }
    std::sort(levels.begin(), levels.end(),
              [](const MemoryLevel& a, const MemoryLevel& b) { return a.bytes < b.bytes; });
    if (!beyond_second) {
        const std::uint64_t largest = levels.empty() ? 0 : levels.back().bytes;
        const std::string why = refused.empty() ? "no cache beyond L2 reported" : refused;
        levels.push_back(
            {"last level", std::max(LEAST_LAST_LEVEL_BYTES, 2 * largest), "assumed: " + why});
    }
    levels.push_back({"memory", MEMORY_FACTOR * levels.back().bytes,
                      "from " + std::to_string(MEMORY_FACTOR) + " times the largest cache level"});
    return levels;
}

std::string level_of_size(const std::vector<MemoryLevel>& levels, std::uint64_t size_bytes)
{
    const auto size = static_cast<double>(size_bytes);
    for (const MemoryLevel& level : levels) {
        if (level.name == "memory")
            return size_bytes >= level.bytes ? level.name : "";
        if (size_bytes <= level.bytes)
            return size <= LEVEL_FILL * static_cast<double>(level.bytes) ? level.name : "";
    }
    return "";
}

std::uint64_t first_level_bytes(const std::vector<CacheLevel>& caches)
{
    for (const CacheLevel& cache : caches) {
        if (cache.level == 1 && is_data_cache(cache) && implausible_cache(cache).empty())
            return cache.size_bytes;
    }
    return 0;
}

std::uint64_t deepest_replay_bytes(const std::vector<CacheLevel>& caches)
{
    const std::vector<MemoryLevel> levels = memory_levels(caches);
    return levels[levels.size() - 2].bytes;  // the last cache level, before memory
}

std::vector<std::uint64_t> sizes_in_levels(const std::vector<CacheLevel>& caches,
                                           const std::vector<std::uint64_t>& sizes)
{
    const std::vector<MemoryLevel> levels = memory_levels(caches);
    std::vector<std::uint64_t> kept;
    for (std::uint64_t size : sizes) {
        if (!level_of_size(levels, size).empty())
            kept.push_back(size);
    }
    return kept;
}
