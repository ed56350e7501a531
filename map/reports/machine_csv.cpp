/*
 * Writes three kinds of record into one CSV with a shared header: scaling points, loaded points
 * and handoffs between CPUs. A row starts as empty cells and gets those its kind has, addressed by
 * column name, so cells left alone come out empty. The list of names sets the order of both header
 * and cells, so the two cannot drift apart.
 */
#include "reports/machine_csv.h"

#include <array>

#include "units.h"

namespace {

// The position in this list is the position in the file; a column can move without touching the
// code that fills it.
constexpr const char* COLUMNS[] = {"record",
                                   "cpus",
                                   "mix",
                                   "delay",
                                   "from_cpu",
                                   "to_cpu",
                                   "streaming_bytes_per_s",
                                   "chains_bytes_per_s",
                                   "least_cpu_share",
                                   "most_cpu_share",
                                   "load_bytes_per_s",
                                   "machine_bytes_per_s",
                                   "latency_ns",
                                   "one_chain_ns",
                                   "handoff_ns"};
constexpr std::size_t COLUMN_COUNT = std::size(COLUMNS);
using Row = std::array<std::string, COLUMN_COUNT>;

// A name that is not listed gives COLUMN_COUNT, one past a row's last cell, so callers must pass a
// name from COLUMNS exactly as spelled there.
std::size_t column(const char* name)
{
    for (std::size_t index = 0; index < COLUMN_COUNT; ++index) {
        // The std::string makes this compare characters; two bare pointers would compare
        // addresses.
        if (std::string(COLUMNS[index]) == name)
            return index;
    }
    return COLUMN_COUNT;
}

// Six significant digits: 12345678900 becomes 1.23457e+10. A missing value leaves the cell empty,
// which keeps it apart from a measured 0.
std::string figure(std::optional<double> value)
{
    return value ? text_of("%.6g", *value) : "";
}

void add_row(std::string& csv, const Row& row)
{
    // The comma goes before each cell but the first, so a line has no trailing one. Cells are not
    // quoted, so their text must hold no comma.
    for (std::size_t index = 0; index < COLUMN_COUNT; ++index)
        csv += (index == 0 ? "" : ",") + row[index];
    csv += "\n";
}

}  // namespace

std::string machine_csv(const MachineRun& machine, const MachineMapSummary& summary)
{
    std::string csv;
    for (std::size_t index = 0; index < COLUMN_COUNT; ++index)
        csv += (index == 0 ? "" : ",") + std::string(COLUMNS[index]);
    csv += "\n";
    for (const ScalingPoint& point : machine.scaling) {
        // A fresh row per record, so no cell carries over from the one before.
        Row row;
        row[column("record")] = "scaling";
        row[column("cpus")] = std::to_string(point.cpus);
        row[column("streaming_bytes_per_s")] = figure(point.streaming_bytes_per_s);
        row[column("chains_bytes_per_s")] = figure(point.chains_bytes_per_s);
        row[column("least_cpu_share")] = figure(point.least_cpu_share);
        row[column("most_cpu_share")] = figure(point.most_cpu_share);
        add_row(csv, row);
    }
    for (const MixCurve& curve : machine.mixes) {
        for (const LoadedPoint& point : curve.points) {
            Row row;
            row[column("record")] = "loaded";
            row[column("mix")] = curve.mix;
            // A point without a delay leaves the cell empty, as a 0 would read as a delay of none.
            row[column("delay")] = point.delay ? std::to_string(*point.delay) : "";
            row[column("load_bytes_per_s")] = figure(point.load_bytes_per_s);
            row[column("chains_bytes_per_s")] = figure(point.chains_bytes_per_s);
            row[column("machine_bytes_per_s")] = figure(machine_bytes_per_s(point));
            row[column("latency_ns")] = figure(point.latency_ns);
            row[column("one_chain_ns")] = figure(point.one_chain_ns);
            add_row(csv, row);
        }
    }
    const std::vector<int>& cpus = machine.handoffs.cpus;
    const std::size_t n = cpus.size();
    // Without measured rounds the loop does not start, and no handoff rows are written.
    for (std::size_t from = 0; from < n && !machine.handoffs.rounds_ns.empty(); ++from) {
        for (std::size_t to = 0; to < n; ++to) {
            // A CPU hands nothing to itself, so 4 CPUs give 12 rows, both directions of a pair
            // among them.
            if (from == to)
                continue;
            Row row;
            row[column("record")] = "handoff";
            row[column("from_cpu")] = std::to_string(cpus[from]);
            row[column("to_cpu")] = std::to_string(cpus[to]);
            // The matrix is flat, row by row, and indexed by position, not CPU number: with 4
            // CPUs, from 2 to 1 is entry 2 * 4 + 1 = 9.
            row[column("handoff_ns")] = figure(summary.handoff_ns[from * n + to]);
            add_row(csv, row);
        }
    }
    return csv;
}
