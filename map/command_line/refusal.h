// How the command line says no. Every check of an option returns a Refusal, empty when the
// option is accepted, and writes what it read into the settings or values it is given;
// parse_command_line() turns the first refusal into the line that main prints
// ("mlp-map: --size: ...") and the status it exits with.
#pragma once

#include <string>

#include "command_line/exit_status.h"

struct Refusal {
    const char* option = nullptr;  // null: accepted
    std::string why;               // one line, without the option's name
    // EXIT_FAILURE_DURING_RUN where the option is good but the system lacks what it asks for.
    int exit_status = EXIT_BAD_OPTION;
};

inline bool is_refused(const Refusal& refusal)
{
    return refusal.option != nullptr;
}
