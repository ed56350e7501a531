// A stand-in for the Windows calls of the interval clock, scripted by each test: which
// modules load, which exports they have, what the clocks read and what the system's
// message texts are. Linked in place of the real platform layer.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "win32_api.h"

struct PlatformScript {
    bool ntdll_loads = true;
    bool kernel32_loads = true;
    bool precise_exported = true;
    bool unbiased_exported = true;
    DWORD ntdll_error = ERROR_MOD_NOT_FOUND;  // last error left by a failed load
    DWORD kernel32_error = ERROR_MOD_NOT_FOUND;

    std::deque<ULONGLONG> precise_readings;   // results of RtlGetInterruptTimePrecise
    std::deque<ULONGLONG> unbiased_readings;  // values QueryUnbiasedInterruptTime stores
    DWORD tick_count = 0;

    // Message texts by error code; a code without one makes FormatMessageW fail.
    std::map<DWORD, std::wstring> messages;

    // What the clock did, for the tests to check.
    std::vector<std::string> loaded_modules;
    std::vector<std::string> looked_up_names;
    int clock_calls = 0;
    int allocated_messages = 0;
    int freed_messages = 0;
};

extern PlatformScript platform_script;

// The script at program start; tests start from the defaults above.
PlatformScript initial_platform_script();

// Back to the script above and the clock to its state at program start.
void reset_platform(const PlatformScript& script = PlatformScript{});
