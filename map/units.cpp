#include "units.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <sstream>

bool parse_size(const std::string& text, std::uint64_t& bytes)
{
    std::size_t digits = 0;
    while (digits < text.size() && std::isdigit(static_cast<unsigned char>(text[digits])))
        ++digits;
    if (digits == 0 || digits > 19)
        return false;
    const std::uint64_t count = std::stoull(text.substr(0, digits));
    std::string unit = text.substr(digits);
    for (char& c : unit)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::uint64_t scale = 0;
    if (unit.empty() || unit == "B")
        scale = 1;
    if (unit == "K" || unit == "KB" || unit == "KIB")
        scale = KIB;
    if (unit == "M" || unit == "MB" || unit == "MIB")
        scale = MIB;
    if (unit == "G" || unit == "GB" || unit == "GIB")
        scale = GIB;
    if (scale == 0 || count > UINT64_MAX / scale)
        return false;
    bytes = count * scale;
    return true;
}

std::string size_text(std::uint64_t bytes)
{
    const char* units[] = {"B", "KiB", "MiB", "GiB", "TiB"};
    double value = static_cast<double>(bytes);
    int unit = 0;
    while (value >= 1024 && unit < 4) {
        value /= 1024;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.4g %s", value, units[unit]);
    return text;
}

std::string chain_ranges(const std::vector<std::uint32_t>& chains)
{
    std::string text;
    for (std::size_t i = 0; i < chains.size(); ++i) {
        std::size_t last = i;
        while (last + 1 < chains.size() && chains[last + 1] == chains[last] + 1)
            ++last;
        text += (text.empty() ? "" : ",") + std::to_string(chains[i]);
        if (last > i)
            text += "-" + std::to_string(chains[last]);
        i = last;
    }
    return text;
}

std::string cpu_list_text(const std::vector<int>& cpus)
{
    return chain_ranges(std::vector<std::uint32_t>(cpus.begin(), cpus.end()));
}

std::vector<std::string> split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::stringstream stream(text);
    for (std::string part; std::getline(stream, part, separator);) {
        parts.push_back(part);
    }
    // getline drops the empty part after a trailing separator, which must not pass unseen.
    if (!text.empty() && text.back() == separator)
        parts.push_back("");
    return parts;
}

bool parse_bounded(const std::string& text, std::int64_t most, std::int64_t& value)
{
    if (text.empty() || text.size() > 9 ||
        !std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); })) {
        return false;
    }
    value = std::stoll(text);
    return value <= most;
}

std::string parse_cpu_list(const std::string& text, std::vector<int>& cpus)
{
    cpus.clear();
    for (const std::string& item : split(text, ',')) {
        const std::vector<std::string> ends = split(item, '-');
        std::int64_t first = 0;
        std::int64_t last = 0;
        if (ends.empty() || ends.size() > 2 ||
            !parse_bounded(ends.front(), MAX_CPU_NUMBER, first) ||
            !parse_bounded(ends.back(), MAX_CPU_NUMBER, last) || last < first) {
            return "'" + item + "' is not a CPU from 0 to " + std::to_string(MAX_CPU_NUMBER) +
                   " nor a range such as 2-5";
        }
        for (std::int64_t cpu = first; cpu <= last; ++cpu)
            cpus.push_back(static_cast<int>(cpu));
    }
    if (cpus.empty())
        return "no CPU given";
    sort_unique(cpus);
    return "";
}
