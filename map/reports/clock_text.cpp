#include "reports/clock_text.h"

#include "units.h"

namespace {

std::string ghz_text(double hz)
{
    return text_of("%.2f", hz * 1e-9);
}

}  // namespace

std::string clock_doubt_text(const ClockSummary& clock)
{
    switch (clock.doubt) {
        case ClockDoubt::moved:
            return "the clock moved: half the readings " + ghz_text(clock.doubt_from_hz) + " to " +
                   ghz_text(clock.doubt_to_hz) + " GHz";
        case ClockDoubt::changes_with_load:
            return "the clock changes with the load: " + ghz_text(clock.doubt_from_hz) +
                   " GHz at no load, " + ghz_text(clock.doubt_to_hz) + " at delay " +
                   std::to_string(clock.doubt_load_delay);
        case ClockDoubt::none:
            break;
    }
    return "";
}

std::string clock_text(const ClockSummary& clock)
{
    if (clock.hz <= 0)
        return "not read";
    // Two decimals, more where the middle half is narrower than they show, and no range where
    // even four show none. The quartiles stand on the readings of the median.
    const double lower_ghz = *clock.lower_quartile_hz * 1e-9;
    const double upper_ghz = *clock.upper_quartile_hz * 1e-9;
    std::string text = text_of("%.2f GHz", *clock.hz * 1e-9);
    for (int decimals = 2; decimals <= 4; ++decimals) {
        const std::string lower = text_of("%.*f", decimals, lower_ghz);
        const std::string upper = text_of("%.*f", decimals, upper_ghz);
        if (lower != upper) {
            text += ", half the readings " + lower + " to " + upper;
            break;
        }
    }
    if (!clock.trusted)
        text += "; cycles not to be trusted: " + clock_doubt_text(clock);
    return text;
}
