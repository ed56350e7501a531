// The columns of each record the outputs write, one table per record: a curve (a buffer at a
// load level: a row of the table, an entry of the JSON's curves, the CSV's row figures), a
// level (the level table and the JSON's levels), a cell (the JSON's cells and the CSV's
// rows) and the machine's sums with --cpus (the table of all CPUs together and the JSON's
// machine_curves). A column gives its field's name (the JSON's and the CSV's), its unit, the
// table's heading and width where the table shows it, and how it is read from the run's summary.
// The JSON writes a record's columns in the table's order; the table and the CSV choose theirs by
// name (console_table.cpp, csv_report.cpp), and man/mlp-map.1 lists them (a test holds it to
// these tables).
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <span>
#include <string_view>

#include "reports/figure.h"
#include "verdict/run_summary.h"

template <typename Row>
struct Column {
    const char* name;
    const char* unit;     // "s", "ns", "cycles", "bytes", "bytes/s", "lines/s", "K"; "" for none
    const char* heading;  // the table's; nullptr where the table leaves the column out
    int width;            // the table's
    bool in_json;         // false: the CSV's alone
    Figure (*read)(const Row&);
};

struct CurveRow {
    const MapRun& run;
    std::size_t buffer;
    std::size_t load_level;
    const CurveFigures& figures;
};

struct LevelRow {
    const MapRun& run;
    const LevelSummary& level;
};

struct CellRow {
    const MapRun& run;
    const Cell& cell;
    const CellSummary& summary;
};

struct MachineRow {
    const MapRun& run;
    const MachineFigures& figures;
};

std::span<const Column<CurveRow>> curve_columns();
std::span<const Column<LevelRow>> level_columns();
std::span<const Column<CellRow>> cell_columns();
std::span<const Column<MachineRow>> machine_columns();

// The figures that several records share: a load level's delay (none for the level without
// load), and the CPU of a slot of settings.cpus.
Figure load_delay_figure(const Settings& settings, std::size_t load_level);
Figure cpu_figure(const Settings& settings, std::size_t slot);
// A limit's name; none for unknown.
Figure limit_figure(Limit limit);

// The column of that name; a name that no column has is a fault of the program, which stops.
template <typename Row>
const Column<Row>& column_named(std::span<const Column<Row>> columns, std::string_view name);

// A record as a JSON object: its columns' figures, in the table's order.
template <typename Row>
nlohmann::ordered_json record_json(std::span<const Column<Row>> columns, const Row& row);

// The table's heading of a column and its figure in a row, each as wide as the column.
template <typename Row>
std::string heading_text(const Column<Row>& column);
template <typename Row>
std::string table_text(const Column<Row>& column, const Row& row);
