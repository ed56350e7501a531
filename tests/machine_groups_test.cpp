// The groups of CPUs that share a cache, read from made-up core-to-core handoffs of the
// machines mlp-map runs on, against the caches their systems report.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "units.h"
#include "verdict/cache_groups.h"

namespace {

// A handoff's time from one CPU to another in a round, in ns; none: not measured.
using HandoffNs = std::function<std::optional<double>(int from, int to, int round)>;

HandoffMatrix matrix(const std::vector<int>& cpus, int rounds, const HandoffNs& ns)
{
    HandoffMatrix handoffs;
    handoffs.cpus = cpus;
    const std::size_t n = cpus.size();
    for (int round = 0; round < rounds; ++round) {
        std::vector<std::optional<double>> figures(n * n);
        for (std::size_t i = 0; i < n; ++i) {
            for (std::size_t j = 0; j < n; ++j) {
                if (i != j)
                    figures[i * n + j] = ns(cpus[i], cpus[j], round);
            }
        }
        handoffs.rounds_ns.push_back(figures);
    }
    return handoffs;
}

std::vector<int> cpu_range(int first, int last)
{
    std::vector<int> cpus;
    for (int cpu = first; cpu <= last; ++cpu)
        cpus.push_back(cpu);
    return cpus;
}

// The same spread from 0 to 1 for the same pair and round, as a measurement's noise.
double jitter(int from, int to, int round)
{
    std::uint32_t h = static_cast<std::uint32_t>(from) * 73856093u ^
                      static_cast<std::uint32_t>(to) * 19349663u ^
                      static_cast<std::uint32_t>(round) * 83492791u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return static_cast<double>(h % 1000) / 1000.0;
}

// Close pairs within blocks of the size given, far pairs across them.
HandoffNs blocks(int cpus_per_block, double close_ns, double close_spread_ns, double far_ns,
                 double far_spread_ns)
{
    return [=](int from, int to, int round) -> std::optional<double> {
        const double j = jitter(from, to, round);
        if (from / cpus_per_block == to / cpus_per_block)
            return close_ns + close_spread_ns * j;
        return far_ns + far_spread_ns * j;
    };
}

HandoffNs alike(double ns, double spread_ns)
{
    return blocks(1 << 20, ns, spread_ns, 0, 0);
}

// Twelve CPUs: four performance cores of two SMT siblings each (CPUs 0-7) and a cluster of four
// efficient cores (8-11) that share an L2.
HandoffNs hybrid()
{
    return [](int from, int to, int round) -> std::optional<double> {
        const double j = jitter(from, to, round);
        const bool performance = from < 8 && to < 8;
        if (performance && from / 2 == to / 2)
            return 12 + j;
        if (performance)
            return 30 + 5 * j;
        if (from >= 8 && to >= 8)
            return 45 + 5 * j;
        return 55 + 5 * j;
    };
}

// Groups of four whose members change after round `rounds_first_way`: 0-3 and 4-7, then 0,1,4,5
// and 2,3,6,7 (a host moving vCPUs).
HandoffNs moving_groups(int rounds_first_way)
{
    return [=](int from, int to, int round) -> std::optional<double> {
        const double j = jitter(from, to, round);
        const bool close =
            round < rounds_first_way ? from / 4 == to / 4 : (from / 2) % 2 == (to / 2) % 2;
        return close ? 40 + 4 * j : 180 + 10 * j;
    };
}

// One level of the caches as the system reports them: the CPUs sharing each instance ("" where
// it names none), each instance of the size given.
struct LevelLayout {
    int level;
    std::uint64_t size_bytes;
    std::vector<std::string> instances;
};

// Each of the CPUs alone in its instance of the level.
LevelLayout alone(int level, std::uint64_t size_bytes, const std::vector<int>& cpus)
{
    LevelLayout layout{level, size_bytes, {}};
    for (int cpu : cpus)
        layout.instances.push_back(std::to_string(cpu));
    return layout;
}

// Each of the CPUs' caches, in their order.
std::vector<std::vector<CacheLevel>> caches(const std::vector<int>& cpus,
                                            const std::vector<LevelLayout>& levels)
{
    std::vector<std::vector<CacheLevel>> per_cpu(cpus.size());
    for (const LevelLayout& layout : levels) {
        for (const std::string& instance : layout.instances) {
            CacheLevel cache;
            cache.level = layout.level;
            cache.type = layout.level == 1 ? "data" : "unified";
            cache.size_bytes = layout.size_bytes;
            if (!instance.empty()) {
                EXPECT_EQ(parse_cpu_list(instance, cache.shared_cpus), "") << instance;
            }
            cache.shared_by_cpus = static_cast<std::uint32_t>(cache.shared_cpus.size());
            for (std::size_t i = 0; i < cpus.size(); ++i) {
                const std::vector<int>& sharing = cache.shared_cpus;
                if (sharing.empty() ||
                    std::find(sharing.begin(), sharing.end(), cpus[i]) != sharing.end()) {
                    per_cpu[i].push_back(cache);
                }
            }
        }
    }
    return per_cpu;
}

// "0-3 4-7": each group as a CPU list.
std::string groups_text(const std::vector<std::vector<int>>& groups)
{
    std::string text;
    for (const std::vector<int>& group : groups)
        text += (text.empty() ? "" : " ") + cpu_list_text(group);
    return text;
}

// "L3 0-7 differs": a reported level's groups and whether the handoffs show them.
std::string reported_text(const ReportedGroups& reported)
{
    return "L" + std::to_string(reported.level) + " " + groups_text(reported.groups) +
           (reported.handoffs_agree ? " agrees" : " differs");
}

constexpr std::uint64_t L2_BYTES = MIB;
constexpr std::uint64_t L3_BYTES = 32 * MIB;

// The hybrid's caches: L1 and L2 per performance core (two SMT siblings), the efficient cores
// L1 each alone, their L2 over the cluster, one L3 of all.
std::vector<LevelLayout> hybrid_caches()
{
    return {{1, 48 * KIB, {"0-1", "2-3", "4-5", "6-7"}},
            alone(1, 32 * KIB, cpu_range(8, 11)),
            {2, 1280 * KIB, {"0-1", "2-3", "4-5", "6-7"}},
            {2, 2 * MIB, {"8-11"}},
            {3, 30 * MIB, {"0-11"}}};
}

}  // namespace

// The median of the rounds that measured each place, the diagonal none; a round of another
// size, and a figure of no time, are not read.
TEST(HandoffMedians, TakeTheRoundsThatMeasuredEachPlace)
{
    HandoffMatrix handoffs;
    handoffs.cpus = {0, 1};
    handoffs.rounds_ns = {{std::nullopt, 40.0, 50.0, std::nullopt},
                          {std::nullopt, 44.0, std::nullopt, std::nullopt},
                          {std::nullopt, 60.0, 0.0, std::nullopt},
                          {std::nullopt, 1.0, 1.0}};
    const std::vector<std::optional<double>> medians = median_matrix_ns(handoffs);
    ASSERT_EQ(medians.size(), 4u);
    EXPECT_FALSE(medians[0]);
    EXPECT_EQ(medians[1], 44.0);
    EXPECT_EQ(medians[2], 50.0);
    EXPECT_FALSE(medians[3]);
}

// For each machine: the tiers of groups its handoffs give, each reported level against them,
// the pairs whose rounds cross a tier's boundary and each tier's chained pairs.
TEST(CacheGroups, FromTheHandoffsOfEachMachine)
{
    const std::vector<int> eight = cpu_range(0, 7);
    const std::vector<int> twelve = cpu_range(0, 11);
    const std::vector<int> sixteen = cpu_range(0, 15);
    const std::vector<int> all_192 = cpu_range(0, 191);
    const std::vector<LevelLayout> one_l3 = {alone(2, L2_BYTES, eight), {3, L3_BYTES, {"0-7"}}};
    const std::vector<LevelLayout> two_sockets = {alone(2, L2_BYTES, sixteen),
                                                  {3, L3_BYTES, {"0-7", "8-15"}}};
    const struct {
        const char* what;
        HandoffMatrix handoffs;
        std::vector<std::vector<CacheLevel>> caches;
        std::optional<double> memory_ns;
        std::vector<std::string> tiers;
        std::vector<int> chained_pairs;  // per tier
        std::vector<std::string> reported;
        int unsteady_pairs;
    } cases[] = {
        {"a guest of two CCXs whose system says one L3 of all: 35-49 ns within, 155-207 across",
         matrix(eight, 3, blocks(4, 35, 14, 155, 52)),
         caches(eight, one_l3),
         110.0,
         {"0-3 4-7"},
         {0},
         {"L3 0-7 differs"},
         0},
        {"one L3 of all, pairs alike at 38-44 ns: one group, below the memory's 100",
         matrix(cpu_range(0, 5), 3, alike(38, 6)),
         caches(cpu_range(0, 5), {{3, L3_BYTES, {"0-5"}}}),
         100.0,
         {"0-5"},
         {0},
         {"L3 0-5 agrees"},
         0},
        {"pairs alike, and no memory latency to judge them by",
         matrix(cpu_range(0, 5), 3, alike(38, 6)),
         caches(cpu_range(0, 5), {{3, L3_BYTES, {"0-5"}}}),
         std::nullopt,
         {},
         {},
         {"L3 0-5 differs"},
         0},
        {"a guest whose caches name no sharers",
         matrix(cpu_range(0, 5), 3, alike(38, 6)),
         caches(cpu_range(0, 5), {{3, L3_BYTES, {""}}}),
         100.0,
         {"0-5"},
         {0},
         {},
         0},
        {"every CPU alone: pairs alike at 190-210 ns, slower than the memory's 100",
         matrix(cpu_range(0, 3), 3, alike(190, 20)),
         caches(cpu_range(0, 3),
                {alone(1, 48 * KIB, cpu_range(0, 3)), alone(2, L2_BYTES, cpu_range(0, 3))}),
         100.0,
         {"0 1 2 3"},
         {0},
         {"L2 0 1 2 3 agrees"},
         0},
        {"hybrid: SMT siblings at 12 ns, performance cores 30-35 apart, an efficient cluster at "
         "45-50 within and 55-60 to the others; its shared L2 is no faster than the rest",
         matrix(twelve, 3, hybrid()),
         caches(twelve, hybrid_caches()),
         90.0,
         {"0-1 2-3 4-5 6-7 8 9 10 11", "0-11"},
         {0, 0},
         {"L1 0-1 2-3 4-5 6-7 8 9 10 11 agrees", "L2 0-1 2-3 4-5 6-7 8-11 differs",
          "L3 0-11 agrees"},
         0},
        {"two sockets on a mesh: 50-80 ns within, 130-200 across, 90 from local memory",
         matrix(sixteen, 3, blocks(8, 50, 30, 130, 70)),
         caches(sixteen, two_sockets),
         90.0,
         {"0-7 8-15"},
         {0},
         {"L3 0-7 8-15 agrees"},
         0},
        {"two CPUs of each socket",
         matrix({0, 1, 8, 9}, 3, blocks(8, 50, 30, 130, 70)),
         caches({0, 1, 8, 9}, two_sockets),
         90.0,
         {"0-1 8-9"},
         {0},
         {"L3 0-1 8-9 agrees"},
         0},
        {"two SMT siblings at 15 ns",
         matrix({0, 1}, 3, alike(15, 1)),
         caches({0, 1}, {{1, 48 * KIB, {"0-1"}}, {2, L2_BYTES, {"0-1"}}}),
         90.0,
         {"0-1"},
         {0},
         {"L1 0-1 agrees", "L2 0-1 agrees"},
         0},
        {"one CPU of each socket: their L3s per CPU, and the pair slower than memory",
         matrix({0, 8}, 3, alike(160, 10)),
         caches({0, 8}, two_sockets),
         90.0,
         {"0 8"},
         {0},
         {"L3 0 8 agrees"},
         0},
        {"groups that move after three rounds of five: the majority's, its pairs unsteady",
         matrix(eight, 5, moving_groups(3)),
         caches(eight, {{3, L3_BYTES, {"0-3", "4-7"}}}),
         110.0,
         {"0-3 4-7"},
         {0},
         {"L3 0-3 4-7 agrees"},
         16},
        {"groups that move after two rounds of four: pairs halfway link all through a chain",
         matrix(eight, 4, moving_groups(2)),
         caches(eight, one_l3),
         110.0,
         {"0-1 2-3 4-5 6-7", "0-7"},
         {0, 8},
         {"L3 0-7 differs"},
         16},
        {"four CPUs on a ring, neighbours at 40 ns, opposite corners at 65, with one L3: the "
         "ring links them first, and the tier of all, with no chained pair, stands for it",
         matrix(cpu_range(0, 3), 3,
                [](int from, int to, int round) -> std::optional<double> {
                    return ((from - to) % 2 == 0 ? 65 : 40) + jitter(from, to, round);
                }),
         caches(cpu_range(0, 3), {{3, L3_BYTES, {"0-3"}}}),
         100.0,
         {"0-3"},
         {0},
         {"L3 0-3 agrees"},
         0},
        {"caches given for other CPUs than the handoffs'",
         matrix(eight, 3, blocks(4, 35, 14, 155, 52)),
         caches(cpu_range(0, 3), {{3, L3_BYTES, {"0-3"}}}),
         110.0,
         {"0-3 4-7"},
         {0},
         {},
         0},
        {"a pair never measured and a figure missing from one round",
         matrix(eight, 3,
                [two_ccxs = blocks(4, 35, 14, 155, 52)](int from, int to,
                                                        int round) -> std::optional<double> {
                    if ((from == 0 && to == 1) || (from == 1 && to == 0) ||
                        (from == 2 && to == 5 && round == 1)) {
                        return std::nullopt;
                    }
                    return two_ccxs(from, to, round);
                }),
         caches(eight, {{3, L3_BYTES, {"0-3", "4-7"}}}),
         110.0,
         {"0-3 4-7"},
         {0},
         {"L3 0-3 4-7 agrees"},
         0},
        {"192 CPUs in 8 groups of 24",
         matrix(all_192, 3, blocks(24, 40, 9, 150, 50)),
         caches(all_192,
                {{3,
                  L3_BYTES,
                  {"0-23", "24-47", "48-71", "72-95", "96-119", "120-143", "144-167", "168-191"}}}),
         110.0,
         {"0-23 24-47 48-71 72-95 96-119 120-143 144-167 168-191"},
         {0},
         {"L3 0-23 24-47 48-71 72-95 96-119 120-143 144-167 168-191 agrees"},
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const CacheGroups groups = cache_groups(c.handoffs, c.caches, c.memory_ns);
        std::vector<std::string> tiers;
        std::vector<int> chained_pairs;
        for (const HandoffTier& tier : groups.tiers) {
            tiers.push_back(groups_text(tier.groups));
            chained_pairs.push_back(tier.chained_pairs);
        }
        EXPECT_EQ(tiers, c.tiers);
        EXPECT_EQ(chained_pairs, c.chained_pairs);
        std::vector<std::string> reported;
        for (const ReportedGroups& level : groups.reported)
            reported.push_back(reported_text(level));
        EXPECT_EQ(reported, c.reported);
        EXPECT_EQ(groups.unsteady_pairs, c.unsteady_pairs);
    }
}

// A boundary between tiers lies in the gap between the pairs either side of it; the tier of all
// CPUs that the memory's latency judges, at that latency.
TEST(CacheGroups, DrawEachBoundaryInItsGap)
{
    const CacheGroups two_ccxs =
        cache_groups(matrix(cpu_range(0, 7), 3, blocks(4, 35, 14, 155, 52)), {}, 110.0);
    ASSERT_EQ(two_ccxs.tiers.size(), 1u);
    EXPECT_GT(two_ccxs.tiers[0].below_ns, 49);
    EXPECT_LT(two_ccxs.tiers[0].below_ns, 155);

    const CacheGroups hybrid_cores = cache_groups(matrix(cpu_range(0, 11), 3, hybrid()), {}, 90.0);
    ASSERT_EQ(hybrid_cores.tiers.size(), 2u);
    EXPECT_GT(hybrid_cores.tiers[0].below_ns, 13);
    EXPECT_LT(hybrid_cores.tiers[0].below_ns, 30);
    EXPECT_EQ(hybrid_cores.tiers[1].below_ns, 90 * SHARED_CACHE_MEMORY_RATIO);
}

// Pairs across the groups of a guest whose virtual CPUs sit on several dies: most about as slow
// as the memory, some of them faster. A band whose median lies below the memory's latency but
// most of whose slow pairs pass it is no cache of all the CPUs; one alike band that shares a
// cache stays one though a pair of it was disturbed.
TEST(CacheGroups, JudgeTheBandAboveTheBoundariesByItsSlowPairs)
{
    const HandoffNs dies = [](int from, int to, int round) -> std::optional<double> {
        const double j = jitter(from, to, round);
        if (from / 4 == to / 4)
            return 24 + 2 * j;
        return (from + to) % 5 < 3 ? 140 + 5 * j : 185 + 15 * j;
    };
    const CacheGroups across = cache_groups(matrix(cpu_range(0, 11), 3, dies), {}, 150.0);
    ASSERT_EQ(across.tiers.size(), 1u);
    EXPECT_EQ(across.tiers[0].groups,
              (std::vector<std::vector<int>>{{0, 1, 2, 3}, {4, 5, 6, 7}, {8, 9, 10, 11}}));

    const HandoffNs one_disturbed = [](int from, int to, int round) -> std::optional<double> {
        if (std::min(from, to) == 0 && std::max(from, to) == 1)
            return 130.0;
        return 40 + 5 * jitter(from, to, round);
    };
    const CacheGroups shared = cache_groups(matrix(cpu_range(0, 7), 3, one_disturbed), {}, 100.0);
    ASSERT_FALSE(shared.tiers.empty());
    EXPECT_EQ(shared.tiers.back().groups, (std::vector<std::vector<int>>{cpu_range(0, 7)}));
}

// Each reported group keeps its own instance's size: a hybrid's L2s differ.
TEST(CacheGroups, KeepEachReportedInstancesSize)
{
    const std::vector<int> cpus = cpu_range(0, 11);
    const CacheGroups groups =
        cache_groups(matrix(cpus, 1, hybrid()), caches(cpus, hybrid_caches()), 90.0);
    ASSERT_EQ(groups.reported.size(), 3u);
    EXPECT_EQ(groups.reported[1].level, 2);
    EXPECT_EQ(
        groups.reported[1].sizes_bytes,
        (std::vector<std::uint64_t>{1280 * KIB, 1280 * KIB, 1280 * KIB, 1280 * KIB, 2 * MIB}));
}
