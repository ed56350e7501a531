#include "verdict/cache_groups.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numeric>
#include <utility>

#include "samples/statistics.h"
#include "units.h"

namespace {

using Groups = std::vector<std::vector<int>>;

// Two CPUs, by their places in the matrix, with every round's handoff both ways.
struct Pair {
    std::size_t a = 0;
    std::size_t b = 0;
    std::vector<double> samples_ns;
    std::optional<double> median_ns;
};

// A round is read where it has a figure for every place of the matrix; a handoff takes time,
// so a figure of 0 or less was not measured.
template <typename Visit>
void for_each_sample(const HandoffMatrix& handoffs, std::size_t place, Visit visit)
{
    const std::size_t n = handoffs.cpus.size();
    for (const std::vector<std::optional<double>>& round : handoffs.rounds_ns) {
        if (round.size() == n * n && round[place] && *round[place] > 0)
            visit(*round[place]);
    }
}

std::vector<Pair> pairs_of(const HandoffMatrix& handoffs)
{
    const std::size_t n = handoffs.cpus.size();
    std::vector<Pair> pairs;
    for (std::size_t a = 0; a < n; ++a) {
        for (std::size_t b = a + 1; b < n; ++b) {
            Pair pair{a, b, {}, std::nullopt};
            const auto keep = [&pair](double ns) { pair.samples_ns.push_back(ns); };
            for_each_sample(handoffs, a * n + b, keep);
            for_each_sample(handoffs, b * n + a, keep);
            pair.median_ns = median_of(pair.samples_ns);
            pairs.push_back(std::move(pair));
        }
    }
    return pairs;
}

// Each group sorted, the groups by their first CPU.
void sort_groups(Groups& groups)
{
    for (std::vector<int>& group : groups)
        std::sort(group.begin(), group.end());
    std::sort(groups.begin(), groups.end());
}

std::size_t root_of(std::vector<std::size_t>& parent, std::size_t place)
{
    while (parent[place] != place) {
        parent[place] = parent[parent[place]];
        place = parent[place];
    }
    return place;
}

// The CPUs linked by the pairs that `links` takes, with the measured pairs inside a group that
// are not below below_ns.
template <typename Links>
HandoffTier tier_of(const std::vector<int>& cpus, const std::vector<Pair>& pairs, double below_ns,
                    Links links)
{
    std::vector<std::size_t> parent(cpus.size());
    std::iota(parent.begin(), parent.end(), std::size_t{0});
    for (const Pair& pair : pairs) {
        if (links(pair))
            parent[root_of(parent, pair.a)] = root_of(parent, pair.b);
    }
    HandoffTier tier;
    tier.below_ns = below_ns;
    std::vector<std::size_t> group_of_root(cpus.size(), cpus.size());
    for (std::size_t place = 0; place < cpus.size(); ++place) {
        std::size_t& group = group_of_root[root_of(parent, place)];
        if (group == cpus.size()) {
            group = tier.groups.size();
            tier.groups.emplace_back();
        }
        tier.groups[group].push_back(cpus[place]);
    }
    for (const Pair& pair : pairs) {
        if (pair.median_ns && *pair.median_ns >= below_ns &&
            root_of(parent, pair.a) == root_of(parent, pair.b)) {
            ++tier.chained_pairs;
        }
    }
    sort_groups(tier.groups);
    return tier;
}

// Between neighbours of the sorted medians that jump by GAP_RATIO or more: the geometric mean
// of the two, as far from either in ratio.
std::vector<double> boundaries_ns(const std::vector<double>& sorted_medians_ns)
{
    std::vector<double> boundaries;
    for (std::size_t i = 1; i < sorted_medians_ns.size(); ++i) {
        const double below = sorted_medians_ns[i - 1];
        const double above = sorted_medians_ns[i];
        if (above >= GAP_RATIO * below)
            boundaries.push_back(std::sqrt(below * above));
    }
    return boundaries;
}

int unsteady_pairs(const std::vector<Pair>& pairs, const std::vector<double>& boundaries)
{
    int unsteady = 0;
    for (const Pair& pair : pairs) {
        const bool straddles =
            std::any_of(boundaries.begin(), boundaries.end(), [&pair](double boundary) {
                const auto below = [boundary](double ns) { return ns < boundary; };
                return std::any_of(pair.samples_ns.begin(), pair.samples_ns.end(), below) &&
                       !std::all_of(pair.samples_ns.begin(), pair.samples_ns.end(), below);
            });
        unsteady += straddles ? 1 : 0;
    }
    return unsteady;
}

std::vector<HandoffTier> tiers_of(const std::vector<int>& cpus, const std::vector<Pair>& pairs,
                                  const std::vector<double>& sorted_medians_ns,
                                  const std::vector<double>& boundaries,
                                  std::optional<double> memory_latency_ns)
{
    std::vector<HandoffTier> tiers;
    for (double boundary : boundaries) {
        tiers.push_back(tier_of(cpus, pairs, boundary, [boundary](const Pair& pair) {
            return pair.median_ns && *pair.median_ns < boundary;
        }));
    }
    // The band above the last boundary, judged against the memory.
    const double band_from_ns = boundaries.empty() ? 0 : boundaries.back();
    std::vector<double> band_ns;
    for (double ns : sorted_medians_ns) {
        if (ns >= band_from_ns)
            band_ns.push_back(ns);
    }
    const std::optional<double> band_slow_ns = quantile_of(band_ns, SHARED_BAND_QUANTILE);
    if (memory_latency_ns && band_slow_ns) {
        const double shared_below_ns = SHARED_CACHE_MEMORY_RATIO * *memory_latency_ns;
        if (*band_slow_ns < shared_below_ns) {
            tiers.push_back(tier_of(cpus, pairs, shared_below_ns,
                                    [](const Pair& pair) { return pair.median_ns.has_value(); }));
        } else if (boundaries.empty()) {
            tiers.push_back(
                tier_of(cpus, pairs, shared_below_ns, [](const Pair&) { return false; }));
        }
    }
    // A tier that links no CPU beyond the finer one below it adds nothing: the coarser stays,
    // the one more of whose pairs are below its boundary.
    std::vector<HandoffTier> distinct;
    for (std::size_t i = 0; i < tiers.size(); ++i) {
        if (i + 1 == tiers.size() || tiers[i].groups != tiers[i + 1].groups)
            distinct.push_back(std::move(tiers[i]));
    }
    return distinct;
}

// The run's CPUs that share each CPU's instance of the level, with the instance's size; none
// where a CPU does not report its sharers at that level.
std::optional<ReportedGroups> level_groups(const std::vector<int>& cpus,
                                           const std::vector<std::vector<CacheLevel>>& caches,
                                           int level)
{
    std::vector<int> run_cpus = cpus;
    sort_unique(run_cpus);
    std::vector<std::pair<std::vector<int>, std::uint64_t>> instances;
    for (const std::vector<CacheLevel>& caches_of_cpu : caches) {
        const auto cache = std::find_if(
            caches_of_cpu.begin(), caches_of_cpu.end(),
            [level](const CacheLevel& c) { return c.level == level && !c.shared_cpus.empty(); });
        if (cache == caches_of_cpu.end())
            return std::nullopt;
        std::vector<int> group;
        for (int cpu : cache->shared_cpus) {
            if (std::binary_search(run_cpus.begin(), run_cpus.end(), cpu))
                group.push_back(cpu);
        }
        std::sort(group.begin(), group.end());
        instances.emplace_back(std::move(group), cache->size_bytes);
    }
    sort_unique(instances);
    ReportedGroups reported;
    reported.level = level;
    for (auto& [group, size_bytes] : instances) {
        reported.groups.push_back(std::move(group));
        reported.sizes_bytes.push_back(size_bytes);
    }
    return reported;
}

std::vector<ReportedGroups> reported_groups(
    const std::vector<int>& cpus, const std::vector<std::vector<CacheLevel>>& caches_per_cpu)
{
    std::vector<ReportedGroups> shared;
    if (cpus.empty() || caches_per_cpu.size() != cpus.size())
        return shared;
    std::vector<int> levels;
    for (const std::vector<CacheLevel>& caches : caches_per_cpu) {
        for (const CacheLevel& cache : caches)
            levels.push_back(cache.level);
    }
    sort_unique(levels);
    std::optional<ReportedGroups> deepest;
    for (int level : levels) {
        std::optional<ReportedGroups> groups = level_groups(cpus, caches_per_cpu, level);
        if (!groups)
            continue;
        const auto more_than_one = [](const std::vector<int>& group) { return group.size() > 1; };
        if (std::any_of(groups->groups.begin(), groups->groups.end(), more_than_one))
            shared.push_back(*groups);
        deepest = std::move(groups);
    }
    if (shared.empty() && deepest)
        shared.push_back(*deepest);
    return shared;
}

}  // namespace

std::vector<std::optional<double>> median_matrix_ns(const HandoffMatrix& handoffs)
{
    const std::size_t n = handoffs.cpus.size();
    std::vector<std::optional<double>> medians(n * n);
    std::vector<double> samples;
    for (std::size_t place = 0; place < n * n; ++place) {
        samples.clear();
        for_each_sample(handoffs, place, [&samples](double ns) { samples.push_back(ns); });
        medians[place] = median_of(samples);
    }
    return medians;
}

CacheGroups cache_groups(const HandoffMatrix& handoffs,
                         const std::vector<std::vector<CacheLevel>>& caches_per_cpu,
                         std::optional<double> memory_latency_ns)
{
    const std::vector<Pair> pairs = pairs_of(handoffs);
    std::vector<double> sorted_medians_ns;
    for (const Pair& pair : pairs) {
        if (pair.median_ns)
            sorted_medians_ns.push_back(*pair.median_ns);
    }
    std::sort(sorted_medians_ns.begin(), sorted_medians_ns.end());
    const std::vector<double> boundaries = boundaries_ns(sorted_medians_ns);

    CacheGroups groups;
    groups.tiers = tiers_of(handoffs.cpus, pairs, sorted_medians_ns, boundaries, memory_latency_ns);
    groups.unsteady_pairs = unsteady_pairs(pairs, boundaries);
    groups.reported = reported_groups(handoffs.cpus, caches_per_cpu);
    for (ReportedGroups& level : groups.reported) {
        level.handoffs_agree = std::any_of(
            groups.tiers.begin(), groups.tiers.end(), [&level](const HandoffTier& tier) {
                return tier.groups == level.groups && tier.chained_pairs == 0;
            });
    }
    return groups;
}
