#include "reports/json_report.h"

#include <nlohmann/json.hpp>

#include "reports/clock_text.h"
#include "reports/columns.h"
#include "reports/json_context.h"
#include "reports/json_figure.h"
#include "reports/machine_json.h"
#include "reports/tlb_json.h"
#include "run/schedule.h"
#include "system/memory_levels.h"
#include "verdict/history.h"

namespace {

// Members in the order the manual gives them, not sorted by name.
using json = nlohmann::ordered_json;

// Each measuring CPU's clock, in the order of settings.cpus; null figures where it was not
// read.
json core_clock_json(const MapRun& run, const RunSummary& summary)
{
    json clocks = json::array();
    for (std::size_t slot = 0; slot < run.settings.cpus.size(); ++slot) {
        const ClockSummary& clock = summary.clocks[slot];
        const std::string doubt = clock_doubt_text(clock);
        clocks.push_back(
            {{"cpu", run.settings.cpus[slot]},
             {"hz", json_figure(clock.hz)},
             {"lower_quartile_hz", json_figure(clock.lower_quartile_hz)},
             {"upper_quartile_hz", json_figure(clock.upper_quartile_hz)},
             {"readings", clock.readings},
             {"trusted", clock.trusted},
             {"why_not_trusted", clock.trusted || doubt.empty() ? json(nullptr) : json(doubt)}});
    }
    return clocks;
}

// With --cpus, per size, kernel, page size and load level: the machine's sums and verdict.
json machine_curves_json(const MapRun& run, const RunSummary& summary)
{
    json curves = json::array();
    for (const MachineFigures& figures : summary.machines)
        curves.push_back(record_json(machine_columns(), MachineRow{run, figures}));
    return curves;
}

// Per level of the memory, on each page size, CPU and load level: what limits it.
json levels_json(const MapRun& run, const RunSummary& summary)
{
    json levels = json::array();
    for (const LevelSummary& level : summary.levels)
        levels.push_back(record_json(level_columns(), LevelRow{run, level}));
    return levels;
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

std::string run_json(const MapRun& run, const RunSummary& summary)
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
                           {"cpu", settings.cpus[buffer.cpu_slot]}});
        if (buffer.node != ANY_NODE) {
            buffers.back()["node"] = buffer.node;
            buffers.back()["node_fraction"] = json_figure(buffer.node_fraction);
        }
        for (std::size_t level = 0; level < load_levels(settings); ++level)
            curves.push_back(
                record_json(curve_columns(),
                            CurveRow{run, index, level, curve_of(summary, run, index, level)}));
    }
    json cells = json::array();
    for (std::size_t index = 0; caches_map && index < run.cells.size(); ++index)
        cells.push_back(
            record_json(cell_columns(), CellRow{run, run.cells[index], summary.cells[index]}));
    json kernels = json::array();
    for (Kernel kernel : settings.kernels)
        kernels.push_back(kernel_name(kernel));
    json pages = json::array();
    for (PageSize size : settings.pages)
        pages.push_back(pages_name(size));
    json context = context_json(run.context, summary.steal_fraction);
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
    json document = {
        {"schema", "mlp-map"},
        {"schema_version", SCHEMA_VERSION},
        {"complete", is_complete(run)},
        {"stopped_by", stop_reason_name(run.stopped_by)},
        {"history_ratio", json_figure(summary.history.ratio)},
        {"context", context},
        {"settings",
         {{"time_budget_s", settings.time_budget_s},
          {"seed", settings.seed},
          {"chains", settings.chains},
          {"kernels_measured", kernels},
          {"pages_measured", pages},
          {"quick", settings.quick},
          {"tlb", settings.tlb},
          {"machine", settings.machine},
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
        {"machine_curves", machine_curves_json(run, summary)},
        {"core_clock", core_clock_json(run, summary)},
        {"levels", levels_json(run, summary)},
        {"tlb", tlb_json(run, summary)},
        {"cells", cells}};
    if (settings.machine)
        document["machine"] = machine_json(run.machine, summary.machine_map);
    // Text from the system (a CPU model, a host name) is not trusted to be valid UTF-8.
    return document.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}
