#include "command_line/map_shape.h"

#include <algorithm>
#include <string>

#include "command_line/option_values.h"
#include "constants.h"
#include "run/buffers.h"
#include "system/memory_levels.h"
#include "tlb/tlb_grid.h"
#include "units.h"

namespace {

// The default map: from below the first cache level of any current processor to main
// memory, the sizes of the machine's levels (sizes_in_levels()), and the chain counts that show a
// curve's shape at a fraction of the cost of all of them, up to where a core of today stops
// gaining (docs/performance.md, run 28).
constexpr std::uint64_t DEFAULT_SMALLEST = 16 * KIB;
constexpr std::uint64_t DEFAULT_LARGEST = 1 * GIB;
const char* const MAP_CHAINS = "1-4,6,8,12,16,24,32,48,64,96,128";
const char* const CURVE_CHAINS = "1-64,72,80,88,96,112,128";
// The quick map: its chain counts, to past where a core of today stops gaining, the samples of
// each cell (QUICK_SAMPLES) and the rounds' budget, so that the whole run, set-up included,
// takes about half a minute (docs/performance.md, run 28).
const char* const QUICK_CHAINS = "1,2,4,8,12,16,24,32,48,64,96,128";
// Its size in the last cache level, a quarter in: other CPUs share that level, and near half of
// it a cell can hold two states (docs/performance.md, run 28).
constexpr double QUICK_LAST_LEVEL_DEPTH = 0.25;
constexpr double QUICK_TIME_BUDGET_S = 20;
// The TLB map's walks in flight: every count up to 16, where page walkers run out, then sparser.
const char* const TLB_CHAINS = "1-12,14,16,20,24,32,48,64";
// The default sizes stop where their buffers would pass this share of the memory available
// at the start; a size asked for may take all of it.
constexpr double MEMORY_SHARE = 0.5;
// A loaded map's size in main memory: this many times the replay's depth, and this large at
// the least, far beyond any cache the replay believes.
constexpr std::uint64_t MEMORY_DEPTHS = 8;
constexpr std::uint64_t LEAST_MEMORY_SIZE = 256 * MIB;

// The default sizes, without the largest where all the buffers would not fit.
std::vector<std::uint64_t> default_sizes(const Settings& settings, const SystemFacts& system)
{
    const std::vector<CacheLevel> caches = caches_of(system, settings.cpus.front());
    std::vector<std::uint64_t> sizes =
        settings.load_delays.empty() && !settings.quick
            ? sizes_in_levels(caches, size_series(DEFAULT_SMALLEST, DEFAULT_LARGEST))
            : sizes_in_each_level(caches, settings.quick ? QUICK_LAST_LEVEL_DEPTH : 0.5);
    const double buffers_per_size =
        static_cast<double>(settings.pages.size() * settings.kernels.size() * settings.cpus.size());
    const double memory_limit = static_cast<double>(settings.available_bytes) * MEMORY_SHARE;
    double total = 0;
    for (std::uint64_t size : sizes)
        total += static_cast<double>(size) * buffers_per_size;
    while (settings.available_bytes > 0 && sizes.size() > 1 && total > memory_limit) {
        total -= static_cast<double>(sizes.back()) * buffers_per_size;
        sizes.pop_back();
    }
    return sizes;
}

}  // namespace

Refusal read_sizes_and_chains(Settings& settings, const GivenOptions& given,
                              const SystemFacts& system)
{
    if (given.sizes.empty()) {
        settings.sizes = default_sizes(settings, system);
    } else {
        const Refusal refusal = parse_sizes(given.sizes, settings.sizes);
        if (is_refused(refusal))
            return refusal;
    }
    if (settings.kernels == std::vector<Kernel>{Kernel::bytes}) {
        for (std::uint64_t size : settings.sizes) {
            if (!bytes_kernel_fits(size))
                return {"--size",
                        "the bytes kernel takes powers of two up to 4G, not " + size_text(size)};
        }
    }
    const std::string chains = !given.chains.empty()        ? given.chains
                               : settings.quick             ? QUICK_CHAINS
                               : settings.sizes.size() == 1 ? CURVE_CHAINS
                                                            : MAP_CHAINS;
    const Refusal refusal = parse_chains(chains, settings.chains);
    if (is_refused(refusal))
        return refusal;
    const bool bytes_only = settings.kernels == std::vector<Kernel>{Kernel::bytes};
    if (bytes_only && !given.chains.empty() && settings.chains.back() > MAX_CHAINS) {
        return {"--chains", "the bytes kernel takes 1 to " + std::to_string(MAX_CHAINS) +
                                " chains, not " + std::to_string(settings.chains.back())};
    }
    // K chains on fewer than K lines would read the same lines side by side: the default counts
    // stop at the smallest size's lines, and at the bytes kernel's most.
    const std::uint64_t fewest_lines = settings.sizes.front() / LINE_BYTES;
    if (given.chains.empty()) {
        const std::uint64_t most =
            bytes_only ? std::min<std::uint64_t>(fewest_lines, MAX_CHAINS) : fewest_lines;
        while (settings.chains.size() > 1 && settings.chains.back() > most)
            settings.chains.pop_back();
    }
    if (settings.chains.back() > fewest_lines) {
        const std::string k = std::to_string(settings.chains.back());
        return {"--chains", k + " chains need " + k + " lines of 64 bytes; " +
                                size_text(settings.sizes.front()) + " holds " +
                                std::to_string(fewest_lines)};
    }
    return {};
}

Refusal read_quick(Settings& settings, const GivenOptions& given)
{
    for (const char* option : {"--size", "--tlb", "--tlb-pages", "--load", "--load-cpus"}) {
        if (was_given(given, option))
            return {option, "cannot go with --quick"};
    }
    if (given.kernel == "bytes")
        return {"--kernel",
                "bytes alone cannot go with --quick, whose sizes are not all powers of two "
                "(--kernel both measures it at those that are)"};
    if (!was_given(given, "--samples"))
        settings.samples = QUICK_SAMPLES;
    if (!was_given(given, "--time-budget"))
        settings.time_budget_s = QUICK_TIME_BUDGET_S;
    return {};
}

Refusal read_tlb(Settings& settings, const GivenOptions& given)
{
    for (const char* option : {"--size", "--kernel", "--cpus", "--load", "--load-cpus", "--writes",
                               "--vector", "--history"}) {
        if (was_given(given, option))
            return {option, "cannot go with --tlb"};
    }
    if (was_given(given, "--tlb-pages") &&
        (given.tlb_pages < FIRST_TLB_PAGES || given.tlb_pages > MOST_TLB_PAGES)) {
        return {"--tlb-pages", "the TLB map touches from " + std::to_string(FIRST_TLB_PAGES) +
                                   " to " + std::to_string(MOST_TLB_PAGES) + " pages, not " +
                                   std::to_string(given.tlb_pages)};
    }
    settings.tlb_most_pages = given.tlb_pages;
    // Its own runs are not the caches' map's cells: no history.
    settings.history_path.clear();
    return parse_chains(given.chains.empty() ? TLB_CHAINS : given.chains, settings.chains);
}

std::vector<std::uint64_t> sizes_in_each_level(const std::vector<CacheLevel>& caches,
                                               double last_level_depth)
{
    const std::vector<MemoryLevel> levels = memory_levels(caches);
    std::vector<std::uint64_t> sizes;
    for (std::size_t index = 0; index < levels.size(); ++index) {
        const MemoryLevel& level = levels[index];
        if (level.name == "memory")
            continue;
        // Halfway in (the last cache level last_level_depth in), or as far in as the level goes
        // where that would lie in the one before.
        const bool last = index + 1 < levels.size() && levels[index + 1].name == "memory";
        const double depth = last ? last_level_depth : 0.5;
        std::uint64_t size = static_cast<std::uint64_t>(depth * static_cast<double>(level.bytes)) /
                             LINE_BYTES * LINE_BYTES;
        if (level_of_size(levels, size) != level.name) {
            const auto filled =
                static_cast<std::uint64_t>(LEVEL_FILL * static_cast<double>(level.bytes));
            size = filled / LINE_BYTES * LINE_BYTES;
        }
        if (level_of_size(levels, size) == level.name)
            sizes.push_back(size);
    }
    sizes.push_back(std::max(LEAST_MEMORY_SIZE, MEMORY_DEPTHS * deepest_replay_bytes(caches)));
    return sizes;
}
