/*
 * Reads each CPU's counters twice and divides the summed growth of stolen time by that of total
 * time. Readings pair up by position, so both calls need the same CPUs in the same order.
 */
#include "machine/steal.h"

StealMark mark_steal(const std::vector<int>& cpus)
{
    StealMark mark;
    for (int cpu : cpus)
        mark.readings.push_back(read_load(cpu));
    return mark;
}

std::optional<double> steal_since(const StealMark& mark, const std::vector<int>& cpus)
{
    double stolen_s = 0;
    double total_s = 0;
    for (std::size_t index = 0; index < cpus.size() && index < mark.readings.size(); ++index) {
        const LoadReading& before = mark.readings[index];
        const LoadReading after = read_load(cpus[index]);
        // One CPU without figures voids the whole answer, as a partial sum would mislead.
        if (!before.steal_seconds || !after.steal_seconds || !before.total_seconds ||
            !after.total_seconds)
            return std::nullopt;
        stolen_s += *after.steal_seconds - *before.steal_seconds;
        total_s += *after.total_seconds - *before.total_seconds;
    }
    if (total_s <= 0)
        return std::nullopt;
    return stolen_s / total_s;
}
