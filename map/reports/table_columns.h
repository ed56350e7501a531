// The figure columns of the table's rows (columns.h): the names given, in order, then one for
// each write ceiling the run measured; each heading and figure after a space.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "reports/columns.h"

template <typename Row>
std::vector<const Column<Row>*> table_columns(std::span<const Column<Row>> columns,
                                              std::initializer_list<const char*> names,
                                              const Settings& settings)
{
    std::vector<const Column<Row>*> chosen;
    for (const char* name : names)
        chosen.push_back(&column_named(columns, name));
    for (Walk walk : settings.write_walks)
        chosen.push_back(&column_named(columns, walk_kind(walk).rate_field));
    return chosen;
}

template <typename Row>
std::string headings_text(const std::vector<const Column<Row>*>& columns)
{
    std::string text;
    for (const Column<Row>* column : columns)
        text += " " + heading_text(*column);
    return text;
}

template <typename Row>
std::string figures_text(const std::vector<const Column<Row>*>& columns, const Row& row)
{
    std::string text;
    for (const Column<Row>* column : columns)
        text += " " + table_text(*column, row);
    return text;
}

// A row's CPU with --cpus, and its load level's delay with --load; empty without.
std::string cpu_column(const Settings& settings, std::size_t slot);
std::string load_column(const Settings& settings, std::size_t load_level);

// A limit as the table gives it: "-" where no rule holds.
const char* limit_text(Limit limit);
