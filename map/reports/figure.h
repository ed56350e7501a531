// One figure of a record as every output writes it: the table, the CSV and the JSON each turn
// a Figure into their own text, so a figure is read from the summary once, in its column
// (columns.h), and no output formats it by hand.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

enum class FigureKind {
    number,   // `present` false: none
    integer,  // a count of things, bytes, a CPU; `present` false: none
    count,    // a chain count; 0: none
    flag,     // `present` false: not known (the CSV leaves it empty, the JSON says false)
    text,     // empty: none
    words,    // a list of words: a JSON array, the CSV's joined by semicolons
    document  // the JSON's alone: an array or object of its own
};

struct Figure {
    FigureKind kind = FigureKind::number;
    double number = 0;
    std::uint64_t integer = 0;
    bool present = true;
    bool flag = false;
    std::string text;
    std::vector<std::string> words;
    nlohmann::ordered_json document;
};

Figure number_figure(std::optional<double> value);
// A figure that stands only where `present`, whatever its value.
Figure number_figure_if(bool present, double value);
Figure integer_figure(std::uint64_t value, bool present = true);
Figure count_figure(std::uint32_t k);
Figure flag_figure(bool value, bool known = true);
Figure text_figure(std::string text);
Figure words_figure(const std::vector<const char*>& words);
Figure document_figure(nlohmann::ordered_json document);

// The JSON's value: null for none.
nlohmann::ordered_json figure_json(const Figure& figure);
// The CSV's field: empty for none; flags 1 or 0.
std::string figure_csv(const Figure& figure);
// The table's cell, right-aligned in `width`: two decimals (bytes a second as GB/s), "-" for
// none.
std::string figure_table(const Figure& figure, const char* unit, int width);
