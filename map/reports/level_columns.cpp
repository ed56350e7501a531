// The columns of a level: a row of the level table and an entry of the JSON's levels.
#include <array>

#include "reports/columns.h"
#include "reports/limit_evidence.h"

namespace {

using Row = LevelRow;

// Gives the row's summary by reference, not as a copy, so a cell may read it only while the row's
// data stands.
const LevelSummary& level(const Row& row)
{
    // The member and this function share a name. The lambdas below go through the function, so
    // where a row keeps its summary is written in one place.
    return row.level;
}

// Entries stand in the order the fields are laid out, and print_levels picks five of them by name,
// so a renamed column must be renamed there too. Columns with nullptr and 0 have no table heading
// or width. The cells hand on bytes/s unscaled even where the heading says GB/s. The kernel cell
// ignores its row, since levels are judged on the chase kernel. The size 23 is written out: one
// entry more does not compile, and one fewer without lowering it leaves a blank column at the end.
constexpr std::array<Column<Row>, 23> COLUMNS = {{
    {"name", "", nullptr, 0, true, [](const Row& row) { return text_figure(level(row).name); }},
    {"kernel", "", nullptr, 0, true,
     [](const Row&) { return text_figure(kernel_name(Kernel::chase)); }},
    {"pages", "", nullptr, 0, true,
     [](const Row& row) { return text_figure(pages_name(level(row).pages)); }},
    {"cpu", "", nullptr, 0, true,
     [](const Row& row) { return cpu_figure(row.run.settings, level(row).cpu_slot); }},
    {"load_delay", "", nullptr, 0, true,
     [](const Row& row) { return load_delay_figure(row.run.settings, level(row).load_level); }},
    {"sizes", "bytes", nullptr, 0, true,
     [](const Row& row) { return document_figure(level(row).sizes); }},
    {"latency_ns", "ns", "latency ns", 11, true,
     [](const Row& row) { return number_figure(level(row).latency_ns); }},
    {"latency_cycles", "cycles", "cycles", 8, true,
     [](const Row& row) { return number_figure(level(row).latency_cycles); }},
    {"peak_bytes_per_s", "bytes/s", "GB/s", 9, true,
     [](const Row& row) { return number_figure(level(row).peak_bytes_per_s); }},
    {"independent_bytes_per_s", "bytes/s", "indep. GB/s", 11, true,
     [](const Row& row) { return number_figure(level(row).independent_bytes_per_s); }},
    {"streaming_bytes_per_s", "bytes/s", nullptr, 0, true,
     [](const Row& row) { return number_figure(level(row).streaming_bytes_per_s); }},
    {"prefetched_streaming_bytes_per_s", "bytes/s", nullptr, 0, true,
     [](const Row& row) { return number_figure(level(row).prefetched_streaming_bytes_per_s); }},
    {"streaming_ceiling_bytes_per_s", "bytes/s", "stream GB/s", 11, true,
     [](const Row& row) { return number_figure(level(row).streaming_ceiling_bytes_per_s); }},
    {"writes_bytes_per_s", "bytes/s", "write GB/s", 10, true,
     [](const Row& row) { return number_figure(level(row).writes_bytes_per_s); }},
    {"nontemporal_writes_bytes_per_s", "bytes/s", "nt write GB/s", 13, true,
     [](const Row& row) { return number_figure(level(row).nontemporal_writes_bytes_per_s); }},
    {"line_writes_bytes_per_s", "bytes/s", "line write GB/s", 15, true,
     [](const Row& row) { return number_figure(level(row).line_writes_bytes_per_s); }},
    {"verdict", "", nullptr, 0, true,
     [](const Row& row) { return limit_figure(level(row).limit); }},
    {"sizes_agreeing", "", nullptr, 0, true,
     [](const Row& row) { return integer_figure(level(row).sizes_agreeing); }},
    {"sizes_judged", "", nullptr, 0, true,
     [](const Row& row) { return integer_figure(level(row).sizes_judged); }},
    {"runner_up", "", nullptr, 0, true,
     [](const Row& row) { return limit_figure(level(row).runner_up); }},
    {"runner_up_sizes", "", nullptr, 0, true,
     [](const Row& row) { return integer_figure(level(row).runner_up_sizes); }},
    {"sizes_still_rising", "", nullptr, 0, true,
     [](const Row& row) { return integer_figure(level(row).sizes_still_rising); }},
    {"verdict_evidence", "", nullptr, 0, true,
     [](const Row& row) { return text_figure(limit_evidence(level(row).evidence)); }},
}};

}  // namespace

// Hands out a view of the table, not a copy. print_levels keeps pointers to single columns taken
// through it, which works because the array has static storage and outlives any caller.
std::span<const Column<LevelRow>> level_columns()
{
    // The array turns into a span with its length, so a new column needs no change here.
    return COLUMNS;
}
