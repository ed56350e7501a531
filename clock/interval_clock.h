// Interval clock: picks the best time source the running system offers, once, and reads
// it in 100 ns units. Only the difference of two readings means anything.
#pragma once

#include <cstdint>

#include "win32_api.h"

using Ticks = std::uint64_t;

using PreciseClock = ULONGLONG(WINAPI*)(PULONGLONG);
using UnbiasedClock = BOOL(WINAPI*)(PULONGLONG);

// Set by clock_init, at most one of them; both null means the millisecond tick count.
extern PreciseClock precise_clock;
extern UnbiasedClock unbiased_clock;

// Chooses the source: RtlGetInterruptTimePrecise (ntdll), else QueryUnbiasedInterruptTime
// (kernel32), else GetTickCount. A module that cannot be loaded is reported on stdout.
void clock_init();

Ticks clock_ticks();
