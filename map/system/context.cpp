#include "system/context.h"

#include <ctime>

namespace {

std::string utc_now()
{
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
#ifdef _WIN32
    gmtime_s(&parts, &now);
#else
    gmtime_r(&now, &parts);
#endif
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

}  // namespace

Context read_context(int pinned_cpu)
{
    Context context;
    context.date = utc_now();
    context.system = describe_system();
    context.processor = describe_processor();
    context.caches = reported_caches(pinned_cpu);
    context.large_page_setting = large_page_setting();
    context.pinned_cpu = pinned_cpu;
    return context;
}

std::string compiler_text()
{
#if defined(__clang__)
    return "Clang " __clang_version__;
#elif defined(__GNUC__)
    return "GCC " __VERSION__;
#else
    return "unknown";
#endif
}
