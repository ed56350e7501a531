/*
 * Puts a judged limit into words without judging anything itself. The special cases return first:
 * an unknown limit, the machine's sums, the first cache level and a peak at the core's pace. The
 * others share an opening of three rates, to which the switch adds the ratio that speaks for the
 * limit.
 */
#include "reports/limit_evidence.h"

#include "units.h"

namespace {

// A missing rate compares as not greater than 0, so it gives "-" just as zero does; 4.3e9 gives
// "4.3".
std::string rate_text(std::optional<double> bytes_per_s)
{
    return bytes_per_s > 0 ? text_of("%.3g", *bytes_per_s * 1e-9) : std::string("-");
}

// The ceilings the chains pass, as the evidence names them.
std::string passed_text(const CurveLimit& limit)
{
    // With neither flag set this still says "independent reads", so the flags should be looked at
    // before the text is used, as for passing below.
    return limit.past_streaming && limit.past_independent ? "streaming and independent reads"
           : limit.past_streaming                         ? "streaming"
                                                          : "independent reads";
}

}  // namespace

std::string limit_evidence(const CurveLimit& limit)
{
    if (limit.limit == Limit::unknown)
        return "";
    // The machine's sums weighed as one CPU's figures are.
    if (limit.machine) {
        // The copy has its machine flag cleared, so the call below takes the other branches and
        // the recursion ends after one step.
        CurveLimit figures = limit;
        figures.machine = false;
        return "all CPUs together: " + limit_evidence(figures);
    }
    // This and the next case come before the rates because their wording needs none of them.
    if (limit.first_level)
        return "the first cache level: the core's own pace";
    if (limit.core_paced_k > 0)
        return text_of("the chains' peak at K %u reads at the first level's pace",
                       limit.core_paced_k);
    const std::string figures = "chains " + rate_text(limit.chains_bytes_per_s) +
                                " GB/s, independent reads " +
                                rate_text(limit.independent_bytes_per_s) + ", streaming " +
                                rate_text(limit.streaming_bytes_per_s);
    // Stays empty where the chains pass neither ceiling, so it can be appended without a check.
    const std::string passing = limit.past_streaming || limit.past_independent
                                    ? "; the chains pass " + passed_text(limit)
                                    : std::string();
    // The ratios are read without a test, so whoever sets a limit must also set the ratios its
    // case prints.
    switch (limit.limit) {
        case Limit::page_walk:
            return figures + text_of(": on 2 MiB pages the chains read %.2f times as fast",
                                     *limit.large_pages_gain);
        case Limit::bandwidth:
            return figures + text_of(": the chains at %.2f of streaming", *limit.of_streaming) +
                   passing;
        case Limit::reads_in_flight:
            return figures +
                   text_of(": the chains at %.2f of independent reads, %.2f of streaming",
                           *limit.of_independent, *limit.of_streaming) +
                   passing;
        case Limit::ceiling_passed:
            // Names the passed ceilings within its own sentence, so passing is not appended as
            // well.
            return figures +
                   text_of(
                       ": the chains at %.2f of independent reads, %.2f of streaming: "
                       "they pass ",
                       *limit.of_independent, *limit.of_streaming) +
                   passed_text(limit) + ", which cannot be their limit";
        default:
            break;
    }
    // Reached by the limits without a case of their own; of_independent must be set for them.
    return figures + text_of(
                         ": the chains at %.2f of independent reads: fewer in flight than "
                         "the core could track",
                         *limit.of_independent);
}
