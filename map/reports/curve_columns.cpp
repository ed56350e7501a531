// The columns of a curve: a row of the table, an entry of the JSON's curves and the figures
// of a CSV row.
#include <array>

#include "reports/columns.h"
#include "reports/limit_evidence.h"
#include "units.h"

namespace {

using Row = CurveRow;

// Shortens the readings below. Some figures lie in the CurveSummary reached here, while others,
// such as the level's name, the cycles, the streaming ceiling and the limit, lie beside it in
// row.figures and are read from there directly.
const CurveSummary& curve(const Row& row)
{
    return row.figures.curve;
}

// The row holds its buffer as an index into run.buffers, not as a buffer of its own. The index is
// used unchecked, so a row has to be built with the index of a buffer of the same run.
const Buffer& buffer(const Row& row)
{
    return row.run.buffers[row.buffer];
}

// Chain counts become a JSON array through the document kind: counts of 4 and 8 give [4, 8], and
// no counts give an empty array, not null. figure_csv writes nothing for that kind, so such a
// column would stand empty in the CSV if it were listed there.
Figure counts_figure(const std::vector<std::uint32_t>& counts)
{
    return document_figure(counts);
}

// A column's name is both its key in the JSON and what the CSV looks it up by, so renaming one
// here means changing CSV_COLUMNS too. The unit matters to figure_table, which turns a figure into
// GB/s only where the unit is exactly "bytes/s". Columns with a heading read a number or a chain
// count, the kinds figure_table can format; a text or flag there would print as 0.00. Each width
// is at least its heading's length. A column added needs the 37 raised with it, or the array has
// too many initialisers and does not compile.
constexpr std::array<Column<Row>, 37> COLUMNS = {{
    {"kernel", "", nullptr, 0, true,
     [](const Row& row) { return text_figure(kernel_name(buffer(row).kernel)); }},
    {"pages", "", nullptr, 0, true,
     [](const Row& row) { return text_figure(pages_name(buffer(row).pages)); }},
    {"size_bytes", "bytes", nullptr, 0, true,
     [](const Row& row) { return integer_figure(buffer(row).size_bytes); }},
    {"latency_ns", "ns", "latency ns", 11, true,
     [](const Row& row) { return number_figure(curve(row).latency_ns); }},
    {"latency_k", "K", "at K", 5, true,
     [](const Row& row) { return count_figure(curve(row).latency_k); }},
    {"one_chain_ns", "ns", "one chain ns", 12, true,
     [](const Row& row) { return number_figure(curve(row).one_chain_ns); }},
    {"running_ns", "ns", nullptr, 0, true,
     [](const Row& row) { return number_figure(curve(row).running_ns); }},
    {"running_differs", "", nullptr, 0, true,
     [](const Row& row) { return flag_figure(curve(row).running_differs); }},
    {"lone_chain_slower", "", nullptr, 0, true,
     [](const Row& row) { return flag_figure(curve(row).lone_chain_slower); }},
    {"peak_reads_in_flight", "", "reads in flight", 15, true,
     [](const Row& row) { return number_figure(curve(row).peak_reads_in_flight); }},
    {"peak_k", "K", "at K", 5, true,
     [](const Row& row) { return count_figure(curve(row).peak_k); }},
    {"knee_k", "K", "knee", 5, true,
     [](const Row& row) { return count_figure(curve(row).knee_k); }},
    // Not known without a peak: the CSV leaves it empty there.
    {"still_rising", "", nullptr, 0, true,
     [](const Row& row) { return flag_figure(curve(row).still_rising, curve(row).peak_k > 0); }},
    {"bytes_per_s", "bytes/s", "GB/s", 9, true,
     [](const Row& row) { return number_figure(curve(row).bytes_per_s); }},
    {"level", "", nullptr, 0, true,
     [](const Row& row) { return text_figure(row.figures.level_name); }},
    {"latency_cycles", "cycles", "cycles", 8, true,
     [](const Row& row) { return number_figure(row.figures.latency_cycles); }},
    {"one_chain_cycles", "cycles", nullptr, 0, true,
     [](const Row& row) { return number_figure(row.figures.one_chain_cycles); }},
    {"independent_ns_per_read", "ns", nullptr, 0, true,
     [](const Row& row) { return number_figure(curve(row).independent_ns); }},
    {"independent_bytes_per_s", "bytes/s", "indep. GB/s", 11, true,
     [](const Row& row) { return number_figure(curve(row).independent_bytes_per_s); }},
    {"streaming_bytes_per_s", "bytes/s", nullptr, 0, true,
     [](const Row& row) { return number_figure(curve(row).streaming_bytes_per_s); }},
    {"prefetched_streaming_bytes_per_s", "bytes/s", nullptr, 0, true,
     [](const Row& row) { return number_figure(curve(row).prefetched_streaming_bytes_per_s); }},
    {"streaming_ceiling_bytes_per_s", "bytes/s", "stream GB/s", 11, true,
     [](const Row& row) { return number_figure(row.figures.streaming_ceiling_bytes_per_s); }},
    {"independent_lines_per_s", "lines/s", nullptr, 0, true,
     [](const Row& row) { return number_figure(lines_per_s(curve(row).independent_bytes_per_s)); }},
    {"streaming_lines_per_s", "lines/s", nullptr, 0, true,
     [](const Row& row) { return number_figure(lines_per_s(curve(row).streaming_bytes_per_s)); }},
    {"writes_bytes_per_s", "bytes/s", "write GB/s", 10, true,
     [](const Row& row) { return number_figure(curve(row).writes_bytes_per_s); }},
    {"nontemporal_writes_bytes_per_s", "bytes/s", "nt write GB/s", 13, true,
     [](const Row& row) { return number_figure(curve(row).nontemporal_writes_bytes_per_s); }},
    {"line_writes_bytes_per_s", "bytes/s", "line write GB/s", 15, true,
     [](const Row& row) { return number_figure(curve(row).line_writes_bytes_per_s); }},
    {"verdict", "", nullptr, 0, true,
     [](const Row& row) { return limit_figure(row.figures.limit.limit); }},
    {"verdict_evidence", "", nullptr, 0, true,
     [](const Row& row) { return text_figure(limit_evidence(row.figures.limit)); }},
    {"flagged_k", "K", nullptr, 0, true,
     [](const Row& row) { return counts_figure(curve(row).flagged); }},
    {"core_limited_k", "K", nullptr, 0, true,
     [](const Row& row) { return counts_figure(curve(row).core_limited); }},
    {"slower_than_history_k", "K", nullptr, 0, true,
     [](const Row& row) { return counts_figure(curve(row).slower_than_history); }},
    {"two_states_k", "K", nullptr, 0, true,
     [](const Row& row) { return counts_figure(curve(row).two_states); }},
    {"unsteady_k", "K", nullptr, 0, true,
     [](const Row& row) { return counts_figure(curve(row).unsteady); }},
    {"cpu", "", nullptr, 0, true,
     [](const Row& row) { return cpu_figure(row.run.settings, buffer(row).cpu_slot); }},
    {"load_delay", "", nullptr, 0, true,
     [](const Row& row) { return load_delay_figure(row.run.settings, row.load_level); }},
    {"load_bytes_per_s", "bytes/s", "load GB/s", 9, true,
     [](const Row& row) { return number_figure(curve(row).load_bytes_per_s); }},
}};

}  // namespace

// Hands out a view of the constant table, not a copy. The table lives as long as the program, so
// callers may keep pointers to its columns, as run_csv does while it writes its rows. The order is
// that of the table above, while run_csv picks columns by name and follows its own order.
std::span<const Column<CurveRow>> curve_columns()
{
    return COLUMNS;
}
