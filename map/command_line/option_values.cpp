#include "command_line/option_values.h"

#include <algorithm>
#include <cctype>
#include <sstream>
#include <utility>

#include "chase_chains.h"
#include "units.h"

namespace {

bool parse_count(const std::string& text, std::uint64_t& value)
{
    if (text.empty() || text.size() > 19 ||
        !std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); })) {
        return false;
    }
    value = std::stoull(text);
    return true;
}

// "A" or "A-B", each end read by parse_end; a single value is both ends of its range.
bool parse_range(const std::string& item, bool (*parse_end)(const std::string&, std::uint64_t&),
                 std::uint64_t& first, std::uint64_t& last)
{
    const std::vector<std::string> ends = split(item, '-');
    return (ends.size() == 1 || ends.size() == 2) && parse_end(ends.front(), first) &&
           parse_end(ends.back(), last);
}

}  // namespace

std::vector<std::uint64_t> size_series(std::uint64_t first, std::uint64_t last)
{
    std::vector<std::uint64_t> series = {first, last};
    for (std::uint64_t power = 1; power <= last && power != 0; power *= 2) {
        for (std::uint64_t point : {power, power + power / 2}) {
            if (point > first && point < last)
                series.push_back(point);
        }
    }
    sort_unique(series);
    return series;
}

Refusal parse_sizes(const std::string& text, std::vector<std::uint64_t>& sizes)
{
    sizes.clear();
    for (const std::string& item : split(text, ',')) {
        std::uint64_t first = 0;
        std::uint64_t last = 0;
        if (!parse_range(item, parse_size, first, last)) {
            return {"--size", "'" + item +
                                  "' is not a size such as 32K, 8M or 1G, nor a range such as "
                                  "16K-1G"};
        }
        if (first == 0 || last < first)
            return {"--size", "'" + item + "': sizes start at 1 byte and a range goes upwards"};
        for (std::uint64_t size : size_series(first, last)) {
            if (size % LINE_BYTES != 0) {
                return {"--size", "'" + item + "': " + std::to_string(size) +
                                      " bytes is not a whole number of 64-byte lines"};
            }
            sizes.push_back(size);
        }
    }
    if (sizes.empty())
        return {"--size", "no size given"};
    sort_unique(sizes);
    return {};
}

Refusal parse_chains(const std::string& text, std::vector<std::uint32_t>& chains)
{
    chains.clear();
    for (const std::string& item : split(text, ',')) {
        std::uint64_t first = 0;
        std::uint64_t last = 0;
        if (!parse_range(item, parse_count, first, last) || first < 1 || last > MOST_CHASE_CHAINS ||
            last < first) {
            return {"--chains", "'" + item + "' is not a chain count from 1 to " +
                                    std::to_string(MOST_CHASE_CHAINS) +
                                    " nor a range such as 1-16"};
        }
        for (std::uint64_t k = first; k <= last; ++k)
            chains.push_back(static_cast<std::uint32_t>(k));
    }
    if (chains.empty())
        return {"--chains", "no chain count given"};
    sort_unique(chains);
    return {};
}

Refusal parse_writes(const std::string& text, std::vector<Walk>& writes)
{
    constexpr std::pair<const char*, Walk> NAMES[] = {{"streaming", Walk::writes},
                                                      {"non-temporal", Walk::nontemporal_writes},
                                                      {"lines", Walk::line_writes}};
    const std::string asked = lower_case(text);
    writes.clear();
    if (asked == "none")
        return {};
    if (asked == "all") {
        for (const auto& [name, walk] : NAMES)
            writes.push_back(walk);
        return {};
    }
    std::vector<std::string> items = split(asked, ',');
    for (const auto& [name, walk] : NAMES) {
        const auto found = std::find(items.begin(), items.end(), name);
        if (found == items.end())
            continue;
        writes.push_back(walk);
        items.erase(std::remove(items.begin(), items.end(), name), items.end());
    }
    if (!items.empty() || writes.empty()) {
        writes.clear();
        return {"--writes", "'" + (items.empty() ? text : items.front()) +
                                "' is not streaming, non-temporal or lines, nor all or none"};
    }
    return {};
}

std::string lower_case(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

Refusal parse_load(const std::string& text, LoadKind& kind, std::vector<std::int64_t>& delays)
{
    const std::size_t colon = text.find(':');
    const std::string name = lower_case(text.substr(0, colon));
    if (name == "read") {
        kind = LoadKind::read;
    } else if (name == "write") {
        kind = LoadKind::write;
    } else if (name == "copy") {
        kind = LoadKind::copy;
    } else {
        return {"--load",
                "unknown load kind '" + text.substr(0, colon) + "' (read, write or copy)"};
    }
    delays.assign(std::begin(DEFAULT_LOAD_DELAYS), std::end(DEFAULT_LOAD_DELAYS));
    if (colon != std::string::npos) {
        delays.clear();
        for (const std::string& item : split(text.substr(colon + 1), ',')) {
            std::int64_t delay = 0;
            if (lower_case(item) != "max" && !parse_bounded(item, MAX_LOAD_DELAY, delay)) {
                return {"--load", "load delay '" + item + "' is not a whole number from 0 to " +
                                      std::to_string(MAX_LOAD_DELAY) + ", nor max"};
            }
            delays.push_back(delay);
        }
        if (delays.empty())
            return {"--load", "no load delay after ':'"};
    }
    delays.push_back(NO_LOAD);
    sort_unique(delays);
    return {};
}
