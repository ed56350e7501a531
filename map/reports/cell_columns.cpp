// The columns of a cell: an entry of the JSON's cells and a row of the CSV, whose columns of
// the buffer (its large pages, node and vector form) are the CSV's alone.
#include <array>

#include "reports/columns.h"

namespace {

using Row = CellRow;
using json = nlohmann::ordered_json;

// The cell names its buffer by an index, so the kernel, pages, size, CPU slot and node are reached
// through the run. The index must lie within run.buffers, as this access is not checked.
const Buffer& buffer(const Row& row)
{
    return row.run.buffers[row.cell.buffer_index];
}

// A cell can reach the outputs without a sample. Its time_s, fastest_s and checksum then go out as
// no figure, so that an unmeasured cell is not mistaken for one that took 0 s.
bool measured(const Row& row)
{
    return !row.cell.samples_s.empty();
}

// A figure of the cell's two states; none in one state.
Figure state_figure(const Row& row, double TwoStates::*figure)
{
    const std::optional<TwoStates>& states = row.cell.states;
    // Both arguments are worked out before the call, whatever the condition says, so the inner
    // choice keeps an empty optional from being dereferenced. The 0 is a filler that goes with a
    // false condition.
    return number_figure_if(states.has_value(), states ? *states.*figure : 0);
}

// The JSON nests the two states in one object, while the CSV has a flat column for each through
// state_figure(); a new member of TwoStates needs adding in both forms.
json states_json(const Cell& cell)
{
    if (!cell.states)
        return nullptr;
    return {{"fast_s", cell.states->fast_s},
            {"slow_s", cell.states->slow_s},
            {"slow_share", cell.states->slow_share}};
}

json calibration_json(const Row& row)
{
    const Cell& cell = row.cell;
    // The probes are empty where the steps were not calibrated, as with --steps. The field is then
    // null, not an object with an expected time of 0 s.
    if (cell.probes.empty())
        return nullptr;
    json probes = json::array();
    for (const Probe& probe : cell.probes)
        probes.push_back({{"steps", probe.steps}, {"seconds", probe.seconds}});
    return {{"probes", probes},
            {"expected_s", cell.expected_s},
            {"off_target", row.summary.off_target}};
}

// The heading is nullptr and the width 0 throughout, as no table prints cells. The count must
// equal the number of entries: too small does not compile, and too large leaves trailing columns
// with a null name and reader, which a search by name or a walk over the columns would run into.
// The readers capture nothing, since they are stored as plain function pointers. The sample count
// and the three flat state columns stay out of the JSON, where samples_s and states already tell
// the same.
constexpr std::array<Column<Row>, 40> COLUMNS = {{
    {"kernel", "", nullptr, 0, true,
     [](const Row& row) { return text_figure(kernel_name(buffer(row).kernel)); }},
    {"pages", "", nullptr, 0, true,
     [](const Row& row) { return text_figure(pages_name(buffer(row).pages)); }},
    {"size_bytes", "bytes", nullptr, 0, true,
     [](const Row& row) { return integer_figure(buffer(row).size_bytes); }},
    {"large_page_fraction", "", nullptr, 0, false,
     [](const Row& row) { return number_figure(buffer(row).large_page_fraction); }},
    {"k", "K", nullptr, 0, true, [](const Row& row) { return integer_figure(row.cell.k); }},
    {"walk", "", nullptr, 0, true, [](const Row& row) { return text_figure(walk_name(row.cell.walk)); }},
    {"steps", "", nullptr, 0, true, [](const Row& row) { return integer_figure(row.cell.steps); }},
    {"time_s", "s", nullptr, 0, true,
     [](const Row& row) { return number_figure_if(measured(row), row.cell.time_s); }},
    {"fastest_s", "s", nullptr, 0, true,
     [](const Row& row) { return number_figure_if(measured(row), row.cell.fastest_s); }},
    {"median_s", "s", nullptr, 0, true,
     [](const Row& row) { return number_figure(row.summary.median_s); }},
    {"samples_s", "s", nullptr, 0, true,
     [](const Row& row) { return document_figure(row.cell.samples_s); }},
    {"samples", "", nullptr, 0, false,
     [](const Row& row) { return integer_figure(row.cell.samples_s.size()); }},
    {"sample_rounds", "", nullptr, 0, true,
     [](const Row& row) { return document_figure(row.cell.sample_rounds); }},
    {"sample_times_s", "s", nullptr, 0, true,
     [](const Row& row) { return document_figure(row.cell.sample_times_s); }},
    {"slow_samples", "", nullptr, 0, true,
     [](const Row& row) {
         return integer_figure(static_cast<std::uint64_t>(row.summary.slow_samples));
     }},
    {"lower_quartile_s", "s", nullptr, 0, true,
     [](const Row& row) { return number_figure(row.summary.quartiles.lower_s); }},
    {"upper_quartile_s", "s", nullptr, 0, true,
     [](const Row& row) { return number_figure(row.summary.quartiles.upper_s); }},
    {"unsteady", "", nullptr, 0, true, [](const Row& row) { return flag_figure(row.summary.unsteady); }},
    {"states", "", nullptr, 0, true, [](const Row& row) { return document_figure(states_json(row.cell)); }},
    {"fast_state_s", "s", nullptr, 0, false,
     [](const Row& row) { return state_figure(row, &TwoStates::fast_s); }},
    {"slow_state_s", "s", nullptr, 0, false,
     [](const Row& row) { return state_figure(row, &TwoStates::slow_s); }},
    {"slow_state_share", "", nullptr, 0, false,
     [](const Row& row) { return state_figure(row, &TwoStates::slow_share); }},
    {"checksum", "", nullptr, 0, true,
     [](const Row& row) { return integer_figure(row.cell.checksum, measured(row)); }},
    {"confirmed", "", nullptr, 0, true, [](const Row& row) { return flag_figure(row.cell.confirmed); }},
    {"ns_per_read", "ns", nullptr, 0, true,
     [](const Row& row) { return number_figure(row.summary.verdict.ns_per_read); }},
    {"loaded_latency_ns", "ns", nullptr, 0, true,
     [](const Row& row) { return number_figure(row.summary.verdict.loaded_latency_ns); }},
    {"reads_in_flight", "", nullptr, 0, true,
     [](const Row& row) { return number_figure(row.summary.verdict.reads_in_flight); }},
    {"reference_ns_per_read", "ns", nullptr, 0, true,
     [](const Row& row) { return number_figure(row.cell.reference_ns_per_read); }},
    {"reference_runs", "", nullptr, 0, true,
     [](const Row& row) {
         const int runs = row.cell.reference_runs;
         // With 0 runs there is no figure instead of a 0. The clamp is there because the
         // conversion happens even then: -1 would turn into 18446744073709551615. With 3 runs the
         // figure is 3.
         return integer_figure(static_cast<std::uint64_t>(runs > 0 ? runs : 0), runs > 0);
     }},
    {"slower_than_history", "", nullptr, 0, true,
     [](const Row& row) { return flag_figure(row.summary.slower_than_history); }},
    {"core_limited", "", nullptr, 0, true,
     [](const Row& row) { return flag_figure(row.summary.verdict.core_limited); }},
    {"counts", "", nullptr, 0, true,
     [](const Row& row) { return flag_figure(row.summary.verdict.counts); }},
    {"flags", "", nullptr, 0, true,
     [](const Row& row) { return words_figure(row.summary.verdict.flags); }},
    {"calibration", "", nullptr, 0, true,
     [](const Row& row) { return document_figure(calibration_json(row)); }},
    {"cpu", "", nullptr, 0, true,
     [](const Row& row) { return cpu_figure(row.run.settings, buffer(row).cpu_slot); }},
    {"load_delay", "", nullptr, 0, true,
     [](const Row& row) { return load_delay_figure(row.run.settings, row.cell.load_level); }},
    {"load_bytes_per_s", "bytes/s", nullptr, 0, true,
     [](const Row& row) { return number_figure(row.summary.load_bytes_per_s); }},
    {"sample_load_bytes_per_s", "bytes/s", nullptr, 0, true,
     [](const Row& row) { return document_figure(row.cell.sample_load_bytes_per_s); }},
    {"node", "", nullptr, 0, false,
     [](const Row& row) {
         const int node = buffer(row).node;
         // The second argument, not the value, tells whether there is a figure: node 0 gives 0,
         // while ANY_NODE gives none and its 0 is a filler for the unsigned conversion.
         return integer_figure(static_cast<std::uint64_t>(node == ANY_NODE ? 0 : node),
                               node != ANY_NODE);
     }},
    {"vector_form", "", nullptr, 0, false,
     [](const Row& row) { return text_figure(vector_form_name(buffer(row).vector_form)); }},
}};

}  // namespace

std::span<const Column<CellRow>> cell_columns()
{
    // The array has static storage, so the span and the references that column_named() takes from
    // it stay valid for the whole program.
    return COLUMNS;
}
