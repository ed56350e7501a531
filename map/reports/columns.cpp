/*
 * Looks columns up by name and turns a row into JSON fields or table text by calling each column's
 * reader, so that a figure is read in one way for every output. The templates work for any row
 * type but are defined here, out of the callers' sight, which is why the end of the code
 * instantiates them by hand.
 */
#include "reports/columns.h"

#include <cstdio>
#include <cstdlib>

#include "units.h"

Figure load_delay_figure(const Settings& settings, std::size_t load_level)
{
    const std::vector<std::int64_t>& delays = settings.load_delays;
    // The test for an empty list must come first, since level 0 then has no element to look at. A
    // delay of 0 is a real load and gives the figure 0; NO_LOAD gives none.
    const bool loaded = !delays.empty() && delays[load_level] != NO_LOAD;
    return integer_figure(loaded ? static_cast<std::uint64_t>(delays[load_level]) : 0, loaded);
}

Figure cpu_figure(const Settings& settings, std::size_t slot)
{
    return integer_figure(static_cast<std::uint64_t>(settings.cpus[slot]));
}

Figure limit_figure(Limit limit)
{
    return text_figure(limit_name(limit));
}

template <typename Row>
const Column<Row>& column_named(std::span<const Column<Row>> columns, std::string_view name)
{
    for (const Column<Row>& column : columns) {
        if (name == column.name)
            return column;
    }
    // A string_view need not end in a zero byte, so its length goes along as the precision, which
    // printf takes as an int.
    std::fprintf(stderr, "mlp-map: no column named %.*s\n", static_cast<int>(name.size()),
                 name.data());
    std::abort();
}

template <typename Row>
nlohmann::ordered_json record_json(std::span<const Column<Row>> columns, const Row& row)
{
    nlohmann::ordered_json record = nlohmann::ordered_json::object();
    for (const Column<Row>& column : columns) {
        if (column.in_json)
            record[column.name] = figure_json(column.read(row));
    }
    return record;
}

template <typename Row>
std::string heading_text(const Column<Row>& column)
{
    return text_of("%*s", column.width, column.heading);
}

template <typename Row>
std::string table_text(const Column<Row>& column, const Row& row)
{
    return figure_table(column.read(row), column.unit, column.width);
}

// A new row type needs its lines here, or its callers do not link. CellRow has no heading_text()
// or table_text(), because its columns have no heading to print.
template const Column<CurveRow>& column_named(std::span<const Column<CurveRow>>, std::string_view);
template const Column<LevelRow>& column_named(std::span<const Column<LevelRow>>, std::string_view);
template const Column<CellRow>& column_named(std::span<const Column<CellRow>>, std::string_view);
template const Column<MachineRow>& column_named(std::span<const Column<MachineRow>>,
                                                std::string_view);
template nlohmann::ordered_json record_json(std::span<const Column<CurveRow>>, const CurveRow&);
template nlohmann::ordered_json record_json(std::span<const Column<LevelRow>>, const LevelRow&);
template nlohmann::ordered_json record_json(std::span<const Column<CellRow>>, const CellRow&);
template nlohmann::ordered_json record_json(std::span<const Column<MachineRow>>, const MachineRow&);
template std::string heading_text(const Column<CurveRow>&);
template std::string heading_text(const Column<LevelRow>&);
template std::string heading_text(const Column<MachineRow>&);
template std::string table_text(const Column<CurveRow>&, const CurveRow&);
template std::string table_text(const Column<LevelRow>&, const LevelRow&);
template std::string table_text(const Column<MachineRow>&, const MachineRow&);
