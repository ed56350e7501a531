// A figure of the JSON documents: a number, or null where it could not be had.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>

inline nlohmann::ordered_json json_figure(std::optional<double> value)
{
    return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}
