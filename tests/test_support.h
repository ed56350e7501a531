// Small helpers that several tests share.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

// Everything written to a stream so far.
inline std::string read_all(std::FILE* file)
{
    std::string text;
    std::rewind(file);
    for (int c; (c = std::fgetc(file)) != EOF;) {
        text += char(c);
    }
    return text;
}

// The value of an environment variable, or the built-in choice when it is unset or empty.
inline std::string setting(const char* variable, const char* built_in)
{
    const char* value = std::getenv(variable);
    return value != nullptr && *value != '\0' ? value : built_in;
}

// One line of the sink, as the driver writes it for each timed run: the sum of the sweep
// directly followed by the checksum of the kernel and ",\n", both as signed decimals.
inline std::string sink_line(std::uint32_t sweep_sum, std::uint32_t checksum)
{
    return std::to_string(static_cast<std::int32_t>(sweep_sum)) +
           std::to_string(static_cast<std::int32_t>(checksum)) + ",\n";
}

// The sink lines of one chain count: one for each of its ten timed runs.
inline std::string ten_sink_lines(std::uint32_t sweep_sum, std::uint32_t checksum)
{
    std::string lines;
    for (int run = 0; run < 10; ++run) {
        lines += sink_line(sweep_sum, checksum);
    }
    return lines;
}
