#include "reports/json_report.h"

#include <nlohmann/json.hpp>

#include "reports/json_figure.h"

#include "reports/tlb_json.h"
#include "run/buffers.h"
#include "run/schedule.h"
#include "system/context.h"
#include "system/memory_levels.h"
#include "units.h"
#include "verdict/clocks.h"
#include "verdict/curves.h"
#include "verdict/history.h"
#include "verdict/levels.h"
#include "verdict/limits.h"

#ifndef MLP_VERSION
#define MLP_VERSION "unknown"
#endif

namespace {

// Members in the order the manual gives them, not sorted by name.
using json = nlohmann::ordered_json;

json cache_json(const CacheLevel& cache)
{
    const auto reported = [](std::uint64_t value) {
        return value == 0 ? json(nullptr) : json(value);
    };
    json entry = {{"level", cache.level},
                  {"type", cache.type},
                  {"size_bytes", reported(cache.size_bytes)},
                  {"line_bytes", reported(cache.line_bytes)},
                  {"shared_by_cpus", reported(cache.shared_by_cpus)},
                  {"source", cache.source}};
    const std::string implausible = implausible_cache(cache);
    entry["plausible"] = implausible.empty();
    if (!implausible.empty())
        entry["note"] = implausible;
    return entry;
}

json load_json(const LoadReading& load)
{
    return {{"load_average_1min", json_figure(load.load_average_1min)},
            {"steal_seconds", json_figure(load.steal_seconds)},
            {"total_seconds", json_figure(load.total_seconds)}};
}

// The share of the pinned CPU's time that the hypervisor gave to others during the run.
double steal_fraction(const Context& context)
{
    const double total = context.load_after.total_seconds - context.load_before.total_seconds;
    if (context.load_before.steal_seconds < 0 || total <= 0)
        return -1;
    return (context.load_after.steal_seconds - context.load_before.steal_seconds) / total;
}

// The levels of the memory that the caches name (system/memory_levels.h), each with the sizes
// it holds and the rule that named it.
json memory_levels_json(const std::vector<CacheLevel>& caches)
{
    json levels = json::array();
    for (const MemoryLevel& level : memory_levels(caches)) {
        const bool memory = level.name == "memory";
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

json context_json(const Context& context)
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
            {"steal_fraction", json_figure(steal_fraction(context))}};
}

// Where the machine has more than one memory node: the nodes, with their CPUs and distances,
// and the node of every buffer (null where the measuring CPUs' own differ).
void add_memory_nodes(json& context, const MapRun& run)
{
    const std::vector<MemoryNode>& nodes = run.context.nodes;
    if (nodes.size() < 2)
        return;
    json listed = json::array();
    for (const MemoryNode& node : nodes) {
        listed.push_back(
            {{"node", node.node},
             {"cpus", node.cpus},
             {"distances", node.distances.empty() ? json(nullptr) : json(node.distances)}});
    }
    const int first = memory_node(run.settings, nodes, 0);
    bool one = first != ANY_NODE;
    for (std::size_t slot = 1; slot < run.settings.cpus.size(); ++slot)
        one = one && memory_node(run.settings, nodes, slot) == first;
    context["memory_node"] = one ? json(first) : json(nullptr);
    context["memory_node_asked"] = run.settings.node != ANY_NODE;
    context["memory_nodes"] = listed;
}

json flags_json(const CellVerdict& verdict)
{
    json flags = json::array();
    for (const char* flag : verdict.flags)
        flags.push_back(flag);
    return flags;
}

json calibration_json(const Cell& cell)
{
    if (cell.probes.empty())
        return nullptr;
    json probes = json::array();
    for (const Probe& probe : cell.probes)
        probes.push_back({{"steps", probe.steps}, {"seconds", probe.seconds}});
    return {{"probes", probes}, {"expected_s", cell.expected_s}, {"off_target", off_target(cell)}};
}

// A load level's delay; null for the level without load.
json load_delay_json(const MapRun& run, std::size_t level)
{
    const std::vector<std::int64_t>& delays = run.settings.load_delays;
    return delays.empty() || delays[level] == NO_LOAD ? json(nullptr) : json(delays[level]);
}

json states_json(const Cell& cell)
{
    if (cell.states.fast_s <= 0)
        return nullptr;
    return {{"fast_s", cell.states.fast_s},
            {"slow_s", cell.states.slow_s},
            {"slow_share", cell.states.slow_share}};
}

json cell_json(const MapRun& run, const Cell& cell)
{
    const Buffer& buffer = run.buffers[cell.buffer];
    const bool measured = !cell.samples_s.empty();
    const CellVerdict verdict = judge_cell(run, cell);
    return {{"kernel", kernel_name(buffer.kernel)},
            {"pages", pages_name(buffer.pages)},
            {"size_bytes", buffer.size_bytes},
            {"k", cell.k},
            {"walk", walk_name(cell.walk)},
            {"steps", cell.steps},
            {"time_s", measured ? json(cell.time_s) : json(nullptr)},
            {"fastest_s", measured ? json(cell.fastest_s) : json(nullptr)},
            {"median_s", json_figure(median_of(cell.samples_s))},
            {"samples_s", cell.samples_s},
            {"sample_rounds", cell.sample_rounds},
            {"sample_times_s", cell.sample_times_s},
            {"slow_samples", slow_samples(cell)},
            {"lower_quartile_s", json_figure(quartiles(cell).lower_s)},
            {"upper_quartile_s", json_figure(quartiles(cell).upper_s)},
            {"unsteady", is_unsteady(cell)},
            {"states", states_json(cell)},
            {"checksum", measured ? json(cell.checksum) : json(nullptr)},
            {"confirmed", cell.confirmed},
            {"ns_per_read", json_figure(verdict.ns_per_read)},
            {"loaded_latency_ns", json_figure(verdict.loaded_latency_ns)},
            {"reads_in_flight", json_figure(verdict.reads_in_flight)},
            {"reference_ns_per_read", json_figure(cell.reference_ns_per_read)},
            {"reference_runs", cell.reference_runs > 0 ? json(cell.reference_runs) : json(nullptr)},
            {"slower_than_history", slower_than_history(cell)},
            {"core_limited", verdict.core_limited},
            {"counts", verdict.counts},
            {"flags", flags_json(verdict)},
            {"calibration", calibration_json(cell)},
            {"cpu", run.settings.cpus[buffer.slot]},
            {"load_delay", load_delay_json(run, cell.level)},
            {"load_bytes_per_s", json_figure(mean_of(cell.sample_load_bytes_per_s))},
            {"sample_load_bytes_per_s", cell.sample_load_bytes_per_s}};
}

json limit_json(Limit limit)
{
    return limit == Limit::unknown ? json(nullptr) : json(limit_name(limit));
}

json chain_count(std::uint32_t k)
{
    return k > 0 ? json(k) : json(nullptr);
}

json curve_json(const MapRun& run, std::size_t index, std::size_t level)
{
    const Buffer& buffer = run.buffers[index];
    const CurveSummary curve = summarise_curve(run, index, level);
    const CurveLimit limit = judge_limit(run, index, level);
    const std::string level_name = level_of_size(run, buffer.size_bytes);
    return {
        {"kernel", kernel_name(buffer.kernel)},
        {"pages", pages_name(buffer.pages)},
        {"size_bytes", buffer.size_bytes},
        {"latency_ns", json_figure(curve.latency_ns)},
        {"latency_k", chain_count(curve.latency_k)},
        {"one_chain_ns", json_figure(curve.one_chain_ns)},
        {"running_ns", json_figure(curve.running_ns)},
        {"running_differs", curve.running_differs},
        {"lone_chain_slower", curve.lone_chain_slower},
        {"peak_reads_in_flight", json_figure(curve.peak_reads_in_flight)},
        {"peak_k", chain_count(curve.peak_k)},
        {"knee_k", chain_count(curve.knee_k)},
        {"still_rising", curve.still_rising},
        {"bytes_per_s", json_figure(curve.bytes_per_s)},
        {"level", level_name.empty() ? json(nullptr) : json(level_name)},
        {"latency_cycles", json_figure(cycles_of(run, buffer.slot, level, curve.latency_ns))},
        {"one_chain_cycles", json_figure(cycles_of(run, buffer.slot, level, curve.one_chain_ns))},
        {"independent_ns_per_read", json_figure(curve.independent_ns)},
        {"independent_bytes_per_s", json_figure(curve.independent_bytes_per_s)},
        {"streaming_bytes_per_s", json_figure(curve.streaming_bytes_per_s)},
        {"prefetched_streaming_bytes_per_s", json_figure(curve.prefetched_streaming_bytes_per_s)},
        {"streaming_ceiling_bytes_per_s", json_figure(streaming_ceiling(curve))},
        {"independent_lines_per_s", json_figure(lines_per_s(curve.independent_bytes_per_s))},
        {"streaming_lines_per_s", json_figure(lines_per_s(curve.streaming_bytes_per_s))},
        {"writes_bytes_per_s", json_figure(curve.writes_bytes_per_s)},
        {"nontemporal_writes_bytes_per_s", json_figure(curve.nontemporal_writes_bytes_per_s)},
        {"line_writes_bytes_per_s", json_figure(curve.line_writes_bytes_per_s)},
        {"verdict", limit_json(limit.limit)},
        {"verdict_evidence", limit.evidence.empty() ? json(nullptr) : json(limit.evidence)},
        {"flagged_k", curve.flagged},
        {"core_limited_k", curve.core_limited},
        {"slower_than_history_k", curve.slower_than_history},
        {"two_states_k", curve.two_states},
        {"unsteady_k", curve.unsteady},
        {"cpu", run.settings.cpus[buffer.slot]},
        {"load_delay", load_delay_json(run, level)},
        {"load_bytes_per_s", json_figure(curve.load_bytes_per_s)}};
}

// Per level of the memory, on each page size, CPU and load level: what limits it.
json levels_json(const MapRun& run)
{
    json levels = json::array();
    for (const LevelSummary& level : summarise_levels(run)) {
        levels.push_back(
            {{"name", level.name},
             {"kernel", kernel_name(Kernel::chase)},
             {"pages", pages_name(level.pages)},
             {"cpu", run.settings.cpus[level.slot]},
             {"load_delay", load_delay_json(run, level.level)},
             {"sizes", level.sizes},
             {"latency_ns", json_figure(level.latency_ns)},
             {"latency_cycles", json_figure(level.latency_cycles)},
             {"peak_bytes_per_s", json_figure(level.peak_bytes_per_s)},
             {"independent_bytes_per_s", json_figure(level.independent_bytes_per_s)},
             {"streaming_bytes_per_s", json_figure(level.streaming_bytes_per_s)},
             {"prefetched_streaming_bytes_per_s",
              json_figure(level.prefetched_streaming_bytes_per_s)},
             {"streaming_ceiling_bytes_per_s", json_figure(streaming_ceiling(level))},
             {"writes_bytes_per_s", json_figure(level.writes_bytes_per_s)},
             {"nontemporal_writes_bytes_per_s", json_figure(level.nontemporal_writes_bytes_per_s)},
             {"line_writes_bytes_per_s", json_figure(level.line_writes_bytes_per_s)},
             {"verdict", limit_json(level.limit)},
             {"sizes_agreeing", level.sizes_agreeing},
             {"sizes_judged", level.sizes_judged},
             {"runner_up", limit_json(level.runner_up)},
             {"runner_up_sizes", level.runner_up_sizes},
             {"sizes_still_rising", level.sizes_still_rising},
             {"verdict_evidence", level.evidence.empty() ? json(nullptr) : json(level.evidence)}});
    }
    return levels;
}

// Each measuring CPU's clock, in the order of settings.cpus; null figures where it was not
// read.
json core_clock_json(const MapRun& run)
{
    json clocks = json::array();
    for (std::size_t slot = 0; slot < run.settings.cpus.size(); ++slot) {
        const ClockSummary clock = summarise_clock(run, slot);
        clocks.push_back({{"cpu", run.settings.cpus[slot]},
                          {"hz", json_figure(clock.hz)},
                          {"lower_quartile_hz", json_figure(clock.lower_quartile_hz)},
                          {"upper_quartile_hz", json_figure(clock.upper_quartile_hz)},
                          {"readings", clock.readings},
                          {"trusted", clock.trusted},
                          {"why_not_trusted", clock.trusted || clock.why_not_trusted.empty()
                                                  ? json(nullptr)
                                                  : json(clock.why_not_trusted)}});
    }
    return clocks;
}

// With --cpus, per size, kernel, page size and load level: the machine's reads in flight.
json machine_curves_json(const MapRun& run)
{
    json curves = json::array();
    const std::size_t cpus = run.settings.cpus.size();
    if (cpus < 2)
        return curves;
    for (std::size_t first = 0; first + cpus <= run.buffers.size(); first += cpus) {
        const Buffer& buffer = run.buffers[first];
        for (std::size_t level = 0; level < load_levels(run.settings); ++level) {
            const MachineSummary machine = summarise_machine(run, first, level);
            json totals = json::array();
            for (double total : machine.reads_in_flight)
                totals.push_back(json_figure(total));
            curves.push_back({{"kernel", kernel_name(buffer.kernel)},
                              {"pages", pages_name(buffer.pages)},
                              {"size_bytes", buffer.size_bytes},
                              {"cpus", run.settings.cpus},
                              {"k", run.settings.chains},
                              {"reads_in_flight", totals},
                              {"peak_reads_in_flight", json_figure(machine.peak_reads_in_flight)},
                              {"peak_k", chain_count(machine.peak_k)}});
        }
    }
    return curves;
}

json background_load_json(const Settings& settings)
{
    if (settings.load_delays.empty())
        return nullptr;
    json delays = json::array();
    for (std::int64_t delay : settings.load_delays)
        delays.push_back(delay == NO_LOAD ? json(nullptr) : json(delay));
    return {{"kind", load_kind_name(settings.load_kind)},
            {"delays", delays},
            {"cpus", settings.load_cpus},
            {"buffer_bytes", settings.load_buffer_bytes}};
}

}  // namespace

std::string run_json(const MapRun& run)
{
    const Settings& settings = run.settings;
    // A TLB map's buffers and cells are its own (tlb_json.h), not the caches' map's.
    const bool caches_map = !settings.tlb;
    json buffers = json::array();
    json curves = json::array();
    for (std::size_t index = 0; caches_map && index < run.buffers.size(); ++index) {
        const Buffer& buffer = run.buffers[index];
        buffers.push_back({{"kernel", kernel_name(buffer.kernel)},
                           {"pages", pages_name(buffer.pages)},
                           {"size_bytes", buffer.size_bytes},
                           {"replay_lines", buffer.replay_lines},
                           {"large_page_fraction", json_figure(buffer.large_page_fraction)},
                           {"cpu", settings.cpus[buffer.slot]}});
        if (buffer.node != ANY_NODE) {
            buffers.back()["node"] = buffer.node;
            buffers.back()["node_fraction"] = json_figure(buffer.node_fraction);
        }
        for (std::size_t level = 0; level < load_levels(settings); ++level)
            curves.push_back(curve_json(run, index, level));
    }
    json cells = json::array();
    for (std::size_t index = 0; caches_map && index < run.cells.size(); ++index)
        cells.push_back(cell_json(run, run.cells[index]));
    json kernels = json::array();
    for (Kernel kernel : settings.kernels)
        kernels.push_back(kernel_name(kernel));
    json pages = json::array();
    for (PageSize size : settings.pages)
        pages.push_back(pages_name(size));
    json context = context_json(run.context);
    context["measuring_cpus"] = settings.cpus;
    context["load_cpus"] = settings.load_cpus;
    add_memory_nodes(context, run);
    context["vector_form"] = {{"name", vector_form_name(settings.vector_form)},
                              {"bytes", vector_form_bytes(settings.vector_form)},
                              {"widest", vector_form_name(settings.widest_vector_form)},
                              {"forced", settings.vector_form != settings.widest_vector_form}};
    json writes = json::array();
    for (Walk walk : settings.write_walks)
        writes.push_back(walk_name(walk));
    const json document = {
        {"schema", "mlp-map"},
        {"schema_version", SCHEMA_VERSION},
        {"complete", is_complete(run)},
        {"stopped_by", stop_reason_name(run.stopped_by)},
        {"history_ratio", json_figure(history_ratio(run))},
        {"context", context},
        {"settings",
         {{"time_budget_s", settings.time_budget_s},
          {"seed", settings.seed},
          {"chains", settings.chains},
          {"kernels_measured", kernels},
          {"pages_measured", pages},
          {"quick", settings.quick},
          {"tlb", settings.tlb},
          {"tlb_most_pages",
           settings.tlb_most_pages == 0 ? json(nullptr) : json(settings.tlb_most_pages)},
          {"writes", writes},
          {"steps", settings.steps == 0 ? json(nullptr) : json(settings.steps)},
          {"sample_s", settings.sample_s},
          {"replay_bytes", run.replay_bytes},
          {"first_level_bytes", run.first_level_bytes},
          {"min_rounds", MIN_ROUNDS},
          {"min_samples", least_samples(settings)},
          {"samples_asked", settings.samples > 0},
          {"settled_every", SETTLED_EVERY},
          {"confirm_samples", CONFIRM_SAMPLES},
          {"confirm_tolerance", CONFIRM_TOLERANCE},
          {"slow_factor", SLOW_FACTOR},
          {"two_state_share", TWO_STATE_SHARE},
          {"two_state_ratio", TWO_STATE_RATIO},
          {"two_state_gap", TWO_STATE_GAP},
          {"unsteady_ratio", UNSTEADY_RATIO},
          {"core_limit_tolerance", CORE_LIMIT_TOLERANCE},
          {"knee_share", KNEE_SHARE},
          {"lone_chain_tolerance", LONE_CHAIN_TOLERANCE},
          {"running_tolerance", RUNNING_TOLERANCE},
          {"ceiling_share", CEILING_SHARE},
          {"ceiling_pass_tolerance", CEILING_PASS_TOLERANCE},
          {"still_rising_gain", STILL_RISING_GAIN},
          {"page_walk_gain", PAGE_WALK_GAIN},
          {"level_fill", LEVEL_FILL},
          {"memory_factor", MEMORY_FACTOR},
          {"clock_spread", CLOCK_SPREAD},
          {"history", settings.history_path.empty() ? json(nullptr) : json(settings.history_path)},
          {"history_tolerance", HISTORY_TOLERANCE},
          {"history_runs", HISTORY_RUNS},
          {"rounds", run.rounds},
          {"setup_s", run.setup_s},
          {"rounds_s", run.rounds_s},
          {"timed_s", run.timed_s},
          {"load", background_load_json(settings)}}},
        {"buffers", buffers},
        {"curves", curves},
        {"machine_curves", caches_map ? machine_curves_json(run) : json::array()},
        {"core_clock", core_clock_json(run)},
        {"levels", caches_map ? levels_json(run) : json::array()},
        {"tlb", tlb_json(run)},
        {"cells", cells}};
    // Text from the system (a CPU model, a host name) is not trusted to be valid UTF-8.
    return document.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}
