#include "verdict/clocks.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "samples/statistics.h"

namespace {

// A slot's readings (every slot's with ALL_CPUS) at one load level, or at every level with
// ALL_LEVELS.
constexpr std::size_t ALL_LEVELS = SIZE_MAX;
std::vector<double> readings_at(const MapRun& run, std::size_t slot, std::size_t level)
{
    std::vector<double> hz;
    for (const ClockReading& reading : run.clock) {
        if ((slot == ALL_CPUS || reading.cpu_slot == slot) &&
            (level == ALL_LEVELS || reading.load_level == level))
            hz.push_back(reading.hz);
    }
    return hz;
}

}  // namespace

ClockSummary summarise_clock(const MapRun& run, std::size_t slot)
{
    ClockSummary summary;
    const std::vector<double> all = readings_at(run, slot, ALL_LEVELS);
    summary.readings = all.size();
    if (all.empty())
        return summary;
    summary.hz = median_of(all);
    summary.lower_quartile_hz = quantile_of(all, 0.25);
    summary.upper_quartile_hz = quantile_of(all, 0.75);
    // Each load level's readings on their own, so that a load that moves the clock is said as
    // such rather than as a spread.
    for (std::size_t level = 0; level < load_levels(run.settings); ++level) {
        const std::vector<double> at_level = readings_at(run, slot, level);
        const std::optional<double> lower = quantile_of(at_level, 0.25);
        const std::optional<double> upper = quantile_of(at_level, 0.75);
        if (lower > 0 && upper > *lower * (1 + CLOCK_SPREAD)) {
            summary.doubt = ClockDoubt::moved;
            summary.doubt_from_hz = *lower;
            summary.doubt_to_hz = *upper;
            return summary;
        }
    }
    // Some reading stands behind it: `all` is not empty.
    const double unloaded = *clock_hz_at(run, slot, 0);
    for (std::size_t level = 1; level < load_levels(run.settings); ++level) {
        const std::optional<double> loaded = median_of(readings_at(run, slot, level));
        if (loaded > 0 &&
            (loaded > unloaded * (1 + CLOCK_SPREAD) || loaded < unloaded / (1 + CLOCK_SPREAD))) {
            summary.doubt = ClockDoubt::changes_with_load;
            summary.doubt_from_hz = unloaded;
            summary.doubt_to_hz = *loaded;
            summary.doubt_load_delay = run.settings.load_delays[level];
            return summary;
        }
    }
    summary.trusted = true;
    return summary;
}

bool clocks_alike(const std::vector<ClockSummary>& clocks)
{
    if (clocks.empty() || std::any_of(clocks.begin(), clocks.end(),
                                      [](const ClockSummary& clock) { return !(clock.hz > 0); }))
        return false;
    const auto [slowest, fastest] = std::minmax_element(
        clocks.begin(), clocks.end(),
        [](const ClockSummary& a, const ClockSummary& b) { return *a.hz < *b.hz; });
    return *fastest->hz <= *slowest->hz * (1 + CLOCK_SPREAD);
}

std::optional<double> clock_hz_at(const MapRun& run, std::size_t slot, std::size_t level)
{
    const std::optional<double> at_level = median_of(readings_at(run, slot, level));
    if (at_level > 0)
        return at_level;
    return median_of(readings_at(run, slot, ALL_LEVELS));
}

std::optional<double> cycles_of(const MapRun& run, std::size_t slot, std::size_t level,
                                std::optional<double> ns)
{
    const std::optional<double> hz = clock_hz_at(run, slot, level);
    if (!(hz > 0) || !(ns >= 0))
        return std::nullopt;
    return *ns * 1e-9 * *hz;
}
