// The manual lists every field the outputs write: each column of a curve, a level, a cell and
// the machine's sums is named in its member's paragraph of man/mlp-map.1, and the CSV's
// columns stand there in the order the CSV writes them.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "reports/columns.h"
#include "reports/csv_report.h"

namespace {

std::vector<std::string> manual_lines()
{
    std::ifstream file(MLP_MAP_MANUAL);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);)
        lines.push_back(line);
    return lines;
}

// The names set in bold by the lines from `first` (a line of its own) up to the next line
// starting with `end`: ".B name", and the bold tokens of ".BR a ", " b" (every other token,
// quoted ones roman).
std::vector<std::string> bold_names(const std::string& first, const std::string& end)
{
    const std::vector<std::string> lines = manual_lines();
    const auto start = std::find(lines.begin(), lines.end(), first);
    std::vector<std::string> names;
    if (start == lines.end())
        return names;
    const std::regex name("^[a-z_0-9]+[,;.:]?$");
    for (auto line = start + 1; line != lines.end() && line->rfind(end, 0) != 0; ++line) {
        if (line->rfind(".B ", 0) != 0 && line->rfind(".BR ", 0) != 0)
            continue;
        // Tokens: quoted roman strings and bare bold words, alternating from a bold one.
        std::vector<std::string> tokens;
        std::string rest = line->substr(line->find(' ') + 1);
        std::smatch match;
        const std::regex token("\\s*(\"[^\"]*\"|[^\\s\"]+)");
        while (std::regex_search(rest, match, token, std::regex_constants::match_continuous)) {
            tokens.push_back(match[1]);
            rest = match.suffix();
        }
        for (std::size_t i = 0; i < tokens.size(); i += line->rfind(".BR ", 0) == 0 ? 2 : 1) {
            if (std::regex_match(tokens[i], name))
                names.push_back(tokens[i].substr(0, tokens[i].find_first_of(",;.:")));
        }
    }
    return names;
}

template <typename Row>
void expect_listed(std::span<const Column<Row>> columns, const std::string& member)
{
    const std::vector<std::string> listed = bold_names(".B " + member, ".TP");
    ASSERT_FALSE(listed.empty()) << member;
    for (const Column<Row>& column : columns) {
        if (column.in_json) {
            EXPECT_NE(std::find(listed.begin(), listed.end(), column.name), listed.end())
                << member << "'s " << column.name << " is not in the manual";
        }
    }
}

TEST(Manual, NamesEveryColumnOfEachRecord)
{
    expect_listed(curve_columns(), "curves");
    expect_listed(level_columns(), "levels");
    expect_listed(cell_columns(), "cells");
    expect_listed(machine_columns(), "machine_curves");
}

TEST(Manual, GivesTheCsvColumnsInTheirOrder)
{
    MapRun run;
    run.settings.cpus = {0};
    const std::string csv = run_csv(run, summarise_run(run));
    std::vector<std::string> written;
    std::stringstream heading(csv.substr(0, csv.find('\n')));
    for (std::string name; std::getline(heading, name, ',');)
        written.push_back(name);
    std::vector<std::string> listed = bold_names(".SS CSV file", ".PP");
    EXPECT_EQ(listed, written);
}

}  // namespace
