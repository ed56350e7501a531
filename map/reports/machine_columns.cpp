// The columns of the machine's sums with --cpus: a row of the table of all CPUs together and
// an entry of the JSON's machine_curves.
#include <array>

#include "reports/columns.h"
#include "reports/json_figure.h"
#include "reports/limit_evidence.h"

namespace {

using Row = MachineRow;

// The summed figures, apart from the verdict on them, which sits beside them in row.figures.
const MachineSummary& machine(const Row& row)
{
    return row.figures.machine;
}

// One buffer speaks for the whole row: its kernel, pages and size are shown as those of the sums.
const Buffer& buffer(const Row& row)
{
    // first_buffer is an index into this run's buffers, so a row must be paired with the run its
    // figures came from.
    return row.run.buffers[row.figures.first_buffer];
}

// Builds the list of sums as one JSON value, since a column gives a single figure per row.
Figure sums_figure(const Row& row)
{
    nlohmann::ordered_json sums = nlohmann::ordered_json::array();
    // A missing sum is pushed too, so the later ones keep their positions in the list.
    for (const std::optional<double>& sum : machine(row).reads_in_flight)
        sums.push_back(json_figure(sum));
    return document_figure(sums);
}

// The kernel comes from the row's buffer here, where the level columns have it fixed. The CPUs and
// the K list come from the settings, so they repeat in each row of a run. The streaming ceiling is
// worked out from the sums when the cell is read, not stored. Rates stay in bytes/s under headings
// in GB/s. The size 19 must follow the entries, as a smaller list would end in a blank column.
constexpr std::array<Column<Row>, 19> COLUMNS = {{
    {"kernel", "", nullptr, 0, true,
     [](const Row& row) { return text_figure(kernel_name(buffer(row).kernel)); }},
    {"pages", "", nullptr, 0, true,
     [](const Row& row) { return text_figure(pages_name(buffer(row).pages)); }},
    {"size_bytes", "bytes", nullptr, 0, true,
     [](const Row& row) { return integer_figure(buffer(row).size_bytes); }},
    {"cpus", "", nullptr, 0, true,
     [](const Row& row) { return document_figure(row.run.settings.cpus); }},
    {"k", "K", nullptr, 0, true,
     [](const Row& row) { return document_figure(row.run.settings.chains); }},
    {"reads_in_flight", "", nullptr, 0, true, sums_figure},
    {"peak_reads_in_flight", "", "reads in flight", 15, true,
     [](const Row& row) { return number_figure(machine(row).peak_reads_in_flight); }},
    {"peak_k", "K", "at K", 5, true,
     [](const Row& row) { return count_figure(machine(row).peak_k); }},
    {"bytes_per_s", "bytes/s", "GB/s", 9, true,
     [](const Row& row) { return number_figure(machine(row).bytes_per_s); }},
    {"independent_bytes_per_s", "bytes/s", "indep. GB/s", 11, true,
     [](const Row& row) { return number_figure(machine(row).independent_bytes_per_s); }},
    {"streaming_bytes_per_s", "bytes/s", nullptr, 0, true,
     [](const Row& row) { return number_figure(machine(row).streaming_bytes_per_s); }},
    {"prefetched_streaming_bytes_per_s", "bytes/s", nullptr, 0, true,
     [](const Row& row) { return number_figure(machine(row).prefetched_streaming_bytes_per_s); }},
    {"streaming_ceiling_bytes_per_s", "bytes/s", "stream GB/s", 11, true,
     [](const Row& row) { return number_figure(streaming_ceiling(machine(row))); }},
    {"writes_bytes_per_s", "bytes/s", "write GB/s", 10, true,
     [](const Row& row) { return number_figure(machine(row).writes_bytes_per_s); }},
    {"nontemporal_writes_bytes_per_s", "bytes/s", "nt write GB/s", 13, true,
     [](const Row& row) { return number_figure(machine(row).nontemporal_writes_bytes_per_s); }},
    {"line_writes_bytes_per_s", "bytes/s", "line write GB/s", 15, true,
     [](const Row& row) { return number_figure(machine(row).line_writes_bytes_per_s); }},
    {"shared", "", nullptr, 0, true,
     [](const Row& row) { return flag_figure(row.figures.shared); }},
    {"verdict", "", nullptr, 0, true,
     [](const Row& row) { return limit_figure(row.figures.limit.limit); }},
    {"verdict_evidence", "", nullptr, 0, true,
     [](const Row& row) { return text_figure(limit_evidence(row.figures.limit)); }},
}};

}  // namespace

// A view of static data, so pointers to its columns stay good for the whole run of the program.
std::span<const Column<MachineRow>> machine_columns()
{
    // The span takes its length from the array, so callers need no count of their own.
    return COLUMNS;
}
