/*
 * Builds the part of the JSON that tells what the run was measured on. context_json makes the
 * whole object from the context alone. add_memory_nodes then adds the node members to that object,
 * and only on a machine with two or more nodes, so it has to be called after context_json. Figures
 * that were not reported are written as null, so that a reader does not take a 0 for a
 * measurement.
 */
#include "reports/json_context.h"

#include "reports/json_figure.h"
#include "run/buffers.h"
#include "system/context.h"
#include "system/memory_levels.h"
#include "units.h"

#ifndef MLP_VERSION
#define MLP_VERSION "unknown"
#endif

namespace {

using json = nlohmann::ordered_json;

json cache_json(const CacheLevel& cache)
{
    // The system's sizes use 0 for not reported, which is turned into null here.
    const auto reported = [](std::uint64_t value) {
        return value == 0 ? json(nullptr) : json(value);
    };
    json entry = {{"level", cache.level},
                  {"type", cache.type},
                  {"size_bytes", reported(cache.size_bytes)},
                  {"line_bytes", reported(cache.line_bytes)},
                  {"shared_by_cpus", reported(cache.shared_by_cpus)},
                  {"source", cache.source}};
    // An empty text means that nothing is wrong with the cache's figures. Otherwise the entry
    // stays in the list with `plausible` false and the text as its note, a member that plausible
    // caches lack.
    const std::string implausible = implausible_cache(cache);
    entry["plausible"] = implausible.empty();
    if (!implausible.empty())
        entry["note"] = implausible;
    return entry;
}

// Each inner pair starts with a string, which is what makes the library build an object here and
// not an array of arrays.
json load_json(const LoadReading& load)
{
    return {{"load_average_1min", json_figure(load.load_average_1min)},
            {"steal_seconds", json_figure(load.steal_seconds)},
            {"total_seconds", json_figure(load.total_seconds)}};
}

// The levels of the memory that the caches name (system/memory_levels.h), each with the sizes
// it holds and the rule that named it.
json memory_levels_json(const std::vector<CacheLevel>& caches)
{
    json levels = json::array();
    for (const MemoryLevel& level : memory_levels(caches)) {
        // Memory has no upper bound, so its `bytes` is the size it starts from. For a cache level
        // `bytes` is the capacity. The three size members below are filled or null accordingly, so
        // every entry has the same members.
        const bool memory = level.name == "memory";
        // The sizes a cache level is taken to hold end at a share of its capacity, LEVEL_FILL,
        // rounded down to whole bytes.
        const auto holds =
            static_cast<std::uint64_t>(LEVEL_FILL * static_cast<double>(level.bytes));
        levels.push_back({{"name", level.name},
                          {"capacity_bytes", memory ? json(nullptr) : json(level.bytes)},
                          {"sizes_up_to_bytes", memory ? json(nullptr) : json(holds)},
                          {"sizes_from_bytes", memory ? json(level.bytes) : json(nullptr)},
                          {"rule", level.rule}});
    }
    return levels;
}

}  // namespace

json context_json(const Context& context, std::optional<double> steal_fraction)
{
    json caches = json::array();
    for (const CacheLevel& cache : context.caches)
        caches.push_back(cache_json(cache));
    return {{"date", context.date},
            {"host_name", context.system.host},
            {"program", "mlp-map"},
            {"version", MLP_VERSION},
            {"compiler", compiler_text()},
            {"os", context.system.name},
            {"os_release", context.system.release},
            {"cpu_model", context.processor.model},
            {"logical_cpus", context.processor.logical_cpus},
            {"pinned_cpu", context.pinned_cpu},
            {"hypervisor", context.processor.hypervisor},
            {"caches", caches},
            {"memory_levels", memory_levels_json(context.caches)},
            {"large_page_setting", context.large_page_setting},
            {"load_before", load_json(context.load_before)},
            {"load_after", load_json(context.load_after)},
            {"steal_fraction", json_figure(steal_fraction)}};
}

void add_memory_nodes(json& context, const MapRun& run)
{
    const std::vector<MemoryNode>& nodes = run.context.nodes;
    // With a single node, or none listed, the context gets no node members at all, as against
    // members that are null.
    if (nodes.size() < 2)
        return;
    json listed = json::array();
    for (const MemoryNode& node : nodes) {
        listed.push_back(
            {{"node", node.node},
             {"cpus", node.cpus},
             {"distances", node.distances.empty() ? json(nullptr) : json(node.distances)}});
    }
    // The node of the first measuring CPU's buffers, which the other slots are compared with.
    const int first = memory_node(run.settings, nodes, 0);
    // One node is named only if it is known and every slot has it: slots on nodes 0, 0 and 0 give
    // 0, while 0, 0 and 1 give null. If the first is ANY_NODE the answer is null whatever the
    // others are.
    bool one = first != ANY_NODE;
    for (std::size_t slot = 1; slot < run.settings.cpus.size(); ++slot)
        one = one && memory_node(run.settings, nodes, slot) == first;
    context["memory_node"] = one ? json(first) : json(nullptr);
    // Tells a node that was set for the run from one that merely followed from the measuring CPUs.
    context["memory_node_asked"] = run.settings.node != ANY_NODE;
    context["memory_nodes"] = listed;
}
