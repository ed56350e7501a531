// A CPU's core clock for people, and why its cycles are not to be trusted where they are not.
#pragma once

#include <string>

#include "verdict/clocks.h"

// "3.70 GHz, half the readings 3.69 to 3.71", and whether its cycles are to be trusted; "not
// read" where no reading was taken.
std::string clock_text(const ClockSummary& clock);

// "the clock moved: half the readings 3.10 to 3.60 GHz", "the clock changes with the load:
// 3.00 GHz at no load, 2.50 at delay 0"; empty for a clock trusted or not read.
std::string clock_doubt_text(const ClockSummary& clock);
