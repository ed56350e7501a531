/*
 * Builds figures and writes them out. Each builder sets the kind, the one value field that kind
 * uses, and whether the figure is present. The three writers then choose by kind and presence, so
 * they read only the field that was set. A new kind needs a case in the JSON and CSV writers, and
 * one in the table writer if it is to stand in the table.
 */
#include "reports/figure.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include "units.h"

// The 0 put in for a missing value is never shown, since the writers test `present` before they
// read the number.
Figure number_figure(std::optional<double> value)
{
    return number_figure_if(value.has_value(), value.value_or(0));
}

Figure number_figure_if(bool present, double value)
{
    Figure figure;
    figure.number = value;
    figure.present = present;
    return figure;
}

Figure integer_figure(std::uint64_t value, bool present)
{
    Figure figure;
    figure.kind = FigureKind::integer;
    figure.integer = value;
    figure.present = present;
    return figure;
}

Figure count_figure(std::uint32_t k)
{
    Figure figure;
    figure.kind = FigureKind::count;
    figure.integer = k;
    // A chain count of 0 stands for none, so it is written as null, an empty field or "-", where
    // an integer figure of 0 is written as 0.
    figure.present = k > 0;
    return figure;
}

Figure flag_figure(bool value, bool known)
{
    Figure figure;
    figure.kind = FigureKind::flag;
    figure.flag = value;
    figure.present = known;
    return figure;
}

Figure text_figure(std::string text)
{
    Figure figure;
    figure.kind = FigureKind::text;
    // Has to come before the move below, which leaves `text` with unspecified contents.
    figure.present = !text.empty();
    figure.text = std::move(text);
    return figure;
}

Figure words_figure(const std::vector<const char*>& words)
{
    Figure figure;
    figure.kind = FigureKind::words;
    for (const char* word : words)
        figure.words.emplace_back(word);
    return figure;
}

Figure document_figure(nlohmann::ordered_json document)
{
    Figure figure;
    figure.kind = FigureKind::document;
    figure.document = std::move(document);
    return figure;
}

nlohmann::ordered_json figure_json(const Figure& figure)
{
    using json = nlohmann::ordered_json;
    switch (figure.kind) {
        case FigureKind::number:
            return figure.present ? json(figure.number) : json(nullptr);
        case FigureKind::integer:
        case FigureKind::count:
            return figure.present ? json(figure.integer) : json(nullptr);
        case FigureKind::flag:
            // `present` is not consulted: flag_figure(false, false) gives false here but an empty
            // field in the CSV.
            return figure.flag;
        case FigureKind::text:
            return figure.present ? json(figure.text) : json(nullptr);
        case FigureKind::words:
            return figure.words.empty() ? json::array() : json(figure.words);
        case FigureKind::document:
            break;
    }
    return figure.document;
}

std::string figure_csv(const Figure& figure)
{
    if (!figure.present)
        return "";
    switch (figure.kind) {
        case FigureKind::number:
            // Nine significant digits, with an exponent where the number calls for one:
            // 12345678901 becomes 1.23456789e+10.
            return text_of("%.9g", figure.number);
        case FigureKind::integer:
        case FigureKind::count:
            return std::to_string(figure.integer);
        case FigureKind::flag:
            return figure.flag ? "1" : "0";
        case FigureKind::text:
            return figure.text;
        case FigureKind::words: {
            std::string joined;
            // A semicolon keeps the list inside one CSV field: "a" and "b" give a;b. An empty list
            // gives an empty field.
            for (const std::string& word : figure.words)
                joined += (joined.empty() ? "" : ";") + word;
            return joined;
        }
        case FigureKind::document:
            break;
    }
    return "";
}

// Meant for numbers, integers and chain counts; a present figure of another kind falls through to
// the number, which its builder left at 0.
std::string figure_table(const Figure& figure, const char* unit, int width)
{
    if (!figure.present)
        return text_of("%*s", width, "-");
    if (figure.kind == FigureKind::count || figure.kind == FigureKind::integer)
        return text_of("%*llu", width, static_cast<unsigned long long>(figure.integer));
    // Compared by content, as the unit is a C string: 25e9 in "bytes/s" prints as 25.00, while
    // other units print unscaled.
    const double scale = std::strcmp(unit, "bytes/s") == 0 ? 1e-9 : 1;
    return text_of("%*.2f", width, figure.number * scale);
}
