// A figure of the JSON documents: a number, or null where it could not be had (negative).
#pragma once

#include <nlohmann/json.hpp>

inline nlohmann::ordered_json json_figure(double value)
{
    return value < 0 ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(value);
}
