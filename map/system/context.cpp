/*
 * Gathers the description of the machine and build that goes with a run's figures, stamped with
 * the UTC time at which it is read.
 */
#include "system/context.h"

#include <algorithm>
#include <ctime>

namespace {

std::string utc_now()
{
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
#ifdef _WIN32
    // The Windows function takes the result first and the time second, the reverse of gmtime_r().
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
    context.nodes = memory_nodes();
    context.large_page_setting = large_page_setting();
    context.pinned_cpu = pinned_cpu;
    return context;
}

// The first node that lists the CPU wins; an empty node list gives ANY_NODE.
int node_of_cpu(int cpu, const std::vector<MemoryNode>& nodes)
{
    for (const MemoryNode& node : nodes) {
        if (std::find(node.cpus.begin(), node.cpus.end(), cpu) != node.cpus.end())
            return node.node;
    }
    return ANY_NODE;
}

// Clang is tested first because it defines __GNUC__ too and would otherwise be reported as GCC.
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
