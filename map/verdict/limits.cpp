#include "verdict/limits.h"

#include <algorithm>
#include <cstdio>

#include "units.h"
#include "verdict/curves.h"

namespace {

// The same size's buffer on the other page size, for the same CPU; null where none.
const Buffer* other_pages(const MapRun& run, const Buffer& buffer)
{
    const auto found = std::find_if(run.buffers.begin(), run.buffers.end(), [&](const Buffer& b) {
        return b.kernel == buffer.kernel && b.size_bytes == buffer.size_bytes &&
               b.slot == buffer.slot && b.pages != buffer.pages;
    });
    return found == run.buffers.end() ? nullptr : &*found;
}

}  // namespace

const char* limit_name(Limit limit)
{
    switch (limit) {
        case Limit::core:
            return "core";
        case Limit::bandwidth:
            return "bandwidth";
        case Limit::page_walk:
            return "page walk";
        case Limit::reads_in_flight:
            return "reads in flight";
        case Limit::ceiling_passed:
            return "ceiling passed";
        case Limit::unknown:
            break;
    }
    return "";
}

CurveLimit judge_limit(const MapRun& run, std::size_t buffer_index, std::size_t level)
{
    const Buffer& buffer = run.buffers[buffer_index];
    const CurveSummary curve = summarise_curve(run, buffer_index, level);
    const double chains_bytes_per_s = curve.bytes_per_s;
    if (buffer.kernel != Kernel::chase || chains_bytes_per_s <= 0)
        return {};
    const double gb = 1e-9;
    if (buffer.size_bytes <= run.first_level_bytes)
        return {Limit::core, "the first cache level: the core's own pace"};
    if (std::find(curve.core_limited.begin(), curve.core_limited.end(), curve.peak_k) !=
        curve.core_limited.end())
        return {Limit::core,
                text_of("the chains' peak at K %u reads at the first level's pace", curve.peak_k)};
    const double streaming_bytes_per_s = streaming_ceiling(curve);
    const double independent_bytes_per_s = curve.independent_bytes_per_s;
    const auto rate = [gb](double bytes_per_s) {
        return bytes_per_s > 0 ? text_of("%.3g", bytes_per_s * gb) : std::string("-");
    };
    const std::string figures = "chains " + rate(chains_bytes_per_s) + " GB/s, independent reads " +
                                rate(independent_bytes_per_s) + ", streaming " +
                                rate(streaming_bytes_per_s);
    // The page walk needs no ceiling: the same reads on 2 MiB pages show it.
    if (buffer.pages == PageSize::small) {
        if (const Buffer* large = other_pages(run, buffer)) {
            const double on_large_bytes_per_s =
                summarise_curve(run, static_cast<std::size_t>(large - run.buffers.data()), level)
                    .bytes_per_s;
            if (on_large_bytes_per_s >= PAGE_WALK_GAIN * chains_bytes_per_s)
                return {Limit::page_walk,
                        figures + text_of(": on 2 MiB pages the chains read %.2f times as fast",
                                          on_large_bytes_per_s / chains_bytes_per_s)};
        }
    }
    if (streaming_bytes_per_s <= 0 || independent_bytes_per_s <= 0)
        return {};
    const double of_streaming = chains_bytes_per_s / streaming_bytes_per_s;
    const double of_independent = chains_bytes_per_s / independent_bytes_per_s;
    const bool past_streaming = of_streaming > 1 + CEILING_PASS_TOLERANCE;
    const bool past_independent = of_independent > 1 + CEILING_PASS_TOLERANCE;
    const std::string passed = past_streaming && past_independent
                                   ? "streaming and independent reads"
                               : past_streaming ? "streaming"
                                                : "independent reads";
    const std::string passing =
        past_streaming || past_independent ? "; the chains pass " + passed : std::string();
    if (!past_streaming && of_streaming >= CEILING_SHARE)
        return {Limit::bandwidth,
                figures + text_of(": the chains at %.2f of streaming", of_streaming) + passing};
    if (!past_independent && of_independent >= CEILING_SHARE)
        return {Limit::reads_in_flight,
                figures +
                    text_of(": the chains at %.2f of independent reads, %.2f of streaming",
                            of_independent, of_streaming) +
                    passing};
    if (past_streaming || past_independent)
        return {Limit::ceiling_passed,
                figures +
                    text_of(": the chains at %.2f of independent reads, %.2f of streaming: "
                            "they pass ",
                            of_independent, of_streaming) +
                    passed + ", which cannot be their limit"};
    return {Limit::core, figures + text_of(": the chains at %.2f of independent reads: fewer in "
                                           "flight than the core could track",
                                           of_independent)};
}
