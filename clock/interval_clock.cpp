#include "interval_clock.h"

#include <cstdio>

#include "error_text.h"

PreciseClock precise_clock = nullptr;
UnbiasedClock unbiased_clock = nullptr;

namespace {

// GetProcAddress hands out a generic function pointer; void (*)() is the neutral type
// through which it becomes the export's real signature.
template <typename Function>
Function find_export(HMODULE module, const char* name)
{
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

}  // namespace

void clock_init()
{
    if (HMODULE ntdll = LoadLibraryA("ntdll.dll")) {
        precise_clock = find_export<PreciseClock>(ntdll, "RtlGetInterruptTimePrecise");
        if (precise_clock != nullptr) {
            return;
        }
    } else {
        std::printf("Error <%s>\n", system_error_text());
    }

    if (HMODULE kernel32 = LoadLibraryA("kernel32.dll")) {
        unbiased_clock = find_export<UnbiasedClock>(kernel32, "QueryUnbiasedInterruptTime");
    } else {
        std::printf("Error <%s>\n", system_error_text());
    }
}

// Lies inside every timed interval: one pointer test and one call on the preferred source.
Ticks clock_ticks()
{
    ULONGLONG unbiased_time = 0;
    if (precise_clock != nullptr) {
        ULONGLONG unused = 0;
        return precise_clock(&unused);
    }
    if (unbiased_clock != nullptr) {
        unbiased_clock(&unbiased_time);
        return unbiased_time;
    }
    return Ticks{GetTickCount()} * 10000u;
}
