// The last Windows error as one line, for the seam's files on Windows.
#pragma once

#include <string>

#include "error_text.h"

// Without the blanks that end the system's messages.
inline std::string last_error_text()
{
    std::string text = system_error_text();
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}
