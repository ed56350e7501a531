// Small helpers that several tests share.
#pragma once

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
