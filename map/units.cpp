#include "units.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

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

const char* page_size_text(PageSize pages)
{
    return pages == PageSize::large ? "2 MiB" : "4 KiB";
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
