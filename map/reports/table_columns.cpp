/*
 * Formats the leading columns at fixed widths so that rows line up, or as empty text when the run
 * has one CPU or no load delays.
 */
#include "reports/table_columns.h"

#include "units.h"

std::string cpu_column(const Settings& settings, std::size_t slot)
{
    return settings.cpus.size() > 1 ? text_of("%5d", settings.cpus[slot]) : "";
}

std::string load_column(const Settings& settings, std::size_t load_level)
{
    if (settings.load_delays.empty())
        return "";
    const std::int64_t delay = settings.load_delays[load_level];
    // NO_LOAD is a marker among the delays, so it prints as a word.
    return delay == NO_LOAD ? text_of("%12s", "none")
                            : text_of("%12lld", static_cast<long long>(delay));
}

const char* limit_text(Limit limit)
{
    return limit == Limit::unknown ? "-" : limit_name(limit);
}
