#include "verdict/levels.h"

#include <algorithm>
#include <map>

#include "samples/statistics.h"
#include "system/memory_levels.h"
#include "verdict/clocks.h"
#include "verdict/curves.h"

namespace {

// The most common limit of the sizes (smallest first), on a tie the largest size's: the one
// tie rule of the level verdicts, the runner-up's too, as mlp-report's.
Limit most_common(const std::vector<std::pair<std::uint64_t, Limit>>& judged)
{
    std::map<Limit, std::size_t> votes;
    for (const auto& [size, limit] : judged)
        ++votes[limit];
    Limit chosen = Limit::unknown;
    std::size_t most = 0;
    for (auto it = judged.rbegin(); it != judged.rend(); ++it) {
        if (votes[it->second] > most) {
            most = votes[it->second];
            chosen = it->second;
        }
    }
    return chosen;
}

}  // namespace

std::string level_of_size(const MapRun& run, std::uint64_t size_bytes)
{
    return level_of_size(memory_levels(run.context.caches), size_bytes);
}

bool cpus_share_level(const MapRun& run, std::size_t first_buffer)
{
    const std::vector<int>& cpus = run.settings.cpus;
    if (cpus.size() < 2)
        return false;
    const std::uint64_t size_bytes = run.buffers[first_buffer].size_bytes;
    const std::vector<MemoryLevel> levels = memory_levels(run.context.caches);
    // The first cache level that holds the size, or that it spills into from the one below.
    auto level = std::find_if(levels.begin(), levels.end(), [size_bytes](const MemoryLevel& l) {
        return l.name == "memory" ||
               static_cast<double>(size_bytes) <= LEVEL_FILL * static_cast<double>(l.bytes);
    });
    if (level->name == "memory") {
        const int node = run.buffers[first_buffer].node;
        for (std::size_t slot = 1; slot < cpus.size(); ++slot) {
            if (run.buffers[first_buffer + slot].node != node)
                return false;
        }
        return true;
    }
    // The reported cache that named the level; an assumed level has none.
    const auto cache = std::find_if(
        run.context.caches.begin(), run.context.caches.end(), [&](const CacheLevel& c) {
            return "L" + std::to_string(c.level) == level->name && c.size_bytes == level->bytes &&
                   c.type != "instruction";
        });
    if (cache == run.context.caches.end())
        return false;
    return std::all_of(cpus.begin(), cpus.end(), [&](int cpu) {
        return std::find(cache->shared_cpus.begin(), cache->shared_cpus.end(), cpu) !=
               cache->shared_cpus.end();
    });
}

std::vector<LevelSummary> summarise_levels(const MapRun& run,
                                           const std::vector<CurveSummary>& curves,
                                           const std::vector<CurveLimit>& limits)
{
    std::vector<LevelSummary> levels;
    for (std::size_t index = 0; index < run.buffers.size(); ++index) {
        const Buffer& buffer = run.buffers[index];
        const std::string name = level_of_size(run, buffer.size_bytes);
        if (buffer.kernel != Kernel::chase || name.empty())
            continue;
        for (std::size_t level = 0; level < load_levels(run.settings); ++level) {
            auto found = std::find_if(levels.begin(), levels.end(), [&](const LevelSummary& l) {
                return l.name == name && l.pages == buffer.pages && l.cpu_slot == buffer.cpu_slot &&
                       l.load_level == level;
            });
            if (found == levels.end()) {
                LevelSummary summary;
                summary.name = name;
                summary.pages = buffer.pages;
                summary.cpu_slot = buffer.cpu_slot;
                summary.load_level = level;
                levels.push_back(std::move(summary));
                found = levels.end() - 1;
            }
            found->sizes.push_back(buffer.size_bytes);
        }
    }
    for (LevelSummary& summary : levels) {
        std::vector<double> latency_ns, peak_bytes_per_s;
        std::vector<std::vector<double>> ceilings(std::size(CEILINGS));
        std::vector<std::pair<std::uint64_t, Limit>> judged;
        std::map<std::uint64_t, CurveLimit> evidence;
        for (std::size_t index = 0; index < run.buffers.size(); ++index) {
            const Buffer& buffer = run.buffers[index];
            if (buffer.kernel != Kernel::chase || buffer.pages != summary.pages ||
                buffer.cpu_slot != summary.cpu_slot ||
                std::find(summary.sizes.begin(), summary.sizes.end(), buffer.size_bytes) ==
                    summary.sizes.end())
                continue;
            const std::size_t curve_index = index * load_levels(run.settings) + summary.load_level;
            const CurveSummary& curve = curves[curve_index];
            summary.sizes_still_rising += curve.still_rising ? 1 : 0;
            for (const auto& [figure, into] : {std::pair{curve.latency_ns, &latency_ns},
                                               std::pair{curve.bytes_per_s, &peak_bytes_per_s}}) {
                if (figure > 0)
                    into->push_back(*figure);
            }
            for (std::size_t i = 0; i < std::size(CEILINGS); ++i) {
                if (curve.*rate_of(CEILINGS[i]) > 0)
                    ceilings[i].push_back(*(curve.*rate_of(CEILINGS[i])));
            }
            const CurveLimit& limit = limits[curve_index];
            if (limit.limit != Limit::unknown) {
                judged.emplace_back(buffer.size_bytes, limit.limit);
                evidence[buffer.size_bytes] = limit;
            }
        }
        summary.latency_ns = median_of(latency_ns);
        summary.latency_cycles =
            cycles_of(run, summary.cpu_slot, summary.load_level, summary.latency_ns);
        summary.peak_bytes_per_s = median_of(peak_bytes_per_s);
        for (std::size_t i = 0; i < std::size(CEILINGS); ++i)
            summary.*rate_of(CEILINGS[i]) = median_of(ceilings[i]);
        summary.streaming_ceiling_bytes_per_s = streaming_ceiling(summary);
        summary.limit = most_common(judged);
        summary.sizes_judged = judged.size();
        std::vector<std::pair<std::uint64_t, Limit>> others;
        for (const auto& [size, limit] : judged) {
            if (limit == summary.limit) {
                ++summary.sizes_agreeing;
                summary.evidence = evidence[size];
            } else {
                others.emplace_back(size, limit);
            }
        }
        summary.runner_up = most_common(others);
        summary.runner_up_sizes = static_cast<std::size_t>(
            std::count_if(others.begin(), others.end(),
                          [&](const auto& other) { return other.second == summary.runner_up; }));
    }
    return levels;
}
