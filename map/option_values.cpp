/*
 * Turns the text of list options into sorted vectors without repeats. Both parsers split at
 * commas, read each item as a range, check its ends and then expand it. The first bad item ends
 * the parse with an empty list and a message in error. Success leaves error untouched, so the
 * caller must pass it in empty.
 */
#include "option_values.h"

#include <algorithm>
#include <cctype>
#include <sstream>

#include "constants.h"
#include "units.h"

namespace {

std::vector<std::string> split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::stringstream stream(text);
    // Empty text yields no parts at all, which the parsers report as nothing given; "1,,2" keeps
    // its empty middle part.
    for (std::string part; std::getline(stream, part, separator);) {
        parts.push_back(part);
    }
    // getline drops the empty part after a trailing separator, which must not pass unseen.
    if (!text.empty() && text.back() == separator)
        parts.push_back("");
    return parts;
}

bool parse_count(const std::string& text, std::uint64_t& value)
{
    // Nineteen digits always fit in 64 bits, so stoull below cannot throw. The digit test also
    // rejects signs and spaces, which stoull would accept.
    if (text.empty() || text.size() > 19 ||
        !std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); })) {
        return false;
    }
    value = std::stoull(text);
    return true;
}

void sort_unique(auto& values)
{
    std::sort(values.begin(), values.end());
    // unique drops adjacent repeats only, hence the sort first.
    values.erase(std::unique(values.begin(), values.end()), values.end());
}

// "A" or "A-B", each end read by parse_end; a single value is both ends of its range.
bool parse_range(const std::string& item, bool (*parse_end)(const std::string&, std::uint64_t&),
                 std::uint64_t& first, std::uint64_t& last)
{
    // "1-2-3" gives three parts and fails; "-5" gives an empty first end, which parse_count
    // refuses.
    const std::vector<std::string> ends = split(item, '-');
    return (ends.size() == 1 || ends.size() == 2) && parse_end(ends.front(), first) &&
           parse_end(ends.back(), last);
}

}  // namespace

std::vector<std::uint64_t> size_series(std::uint64_t first, std::uint64_t last)
{
    std::vector<std::uint64_t> series = {first, last};
    // Doubling 2^63 wraps to 0, which would stay below last forever without the second test.
    for (std::uint64_t power = 1; power <= last && power != 0; power *= 2) {
        for (std::uint64_t point : {power, power + power / 2}) {
            // The ends are in the series already, so only points strictly between them are added.
            // From 16K to 64K these are 24K, 32K and 48K.
            if (point > first && point < last)
                series.push_back(point);
        }
    }
    sort_unique(series);
    return series;
}

std::vector<std::uint64_t> parse_sizes(const std::string& text, std::string& error)
{
    std::vector<std::uint64_t> sizes;
    for (const std::string& item : split(text, ',')) {
        std::uint64_t first = 0;
        std::uint64_t last = 0;
        if (!parse_range(item, parse_size, first, last)) {
            error =
                "'" + item + "' is not a size such as 32K, 8M or 1G, nor a range such as 16K-1G";
            return {};
        }
        if (first == 0 || last < first) {
            error = "'" + item + "': sizes start at 1 byte and a range goes upwards";
            return {};
        }
        for (std::uint64_t size : size_series(first, last)) {
            // Checked for each point, as good ends are not enough: 64 to 128 bytes brings in 96,
            // which is refused.
            if (size % 64 != 0) {
                error = "'" + item + "': " + std::to_string(size) +
                        " bytes is not a whole number of 64-byte lines";
                return {};
            }
            sizes.push_back(size);
        }
    }
    if (sizes.empty())
        error = "no size given";
    sort_unique(sizes);
    return sizes;
}

std::vector<std::uint32_t> parse_chains(const std::string& text, std::string& error)
{
    std::vector<std::uint32_t> chains;
    for (const std::string& item : split(text, ',')) {
        std::uint64_t first = 0;
        std::uint64_t last = 0;
        // The bounds are checked before the expansion, so a huge last end cannot start a
        // near-endless loop.
        if (!parse_range(item, parse_count, first, last) || first < 1 || last > MAX_CHAINS ||
            last < first) {
            error = "'" + item + "' is not a chain count from 1 to 64 nor a range such as 1-16";
            return {};
        }
        for (std::uint64_t k = first; k <= last; ++k)
            chains.push_back(static_cast<std::uint32_t>(k));
    }
    if (chains.empty())
        error = "no chain count given";
    sort_unique(chains);
    return chains;
}
