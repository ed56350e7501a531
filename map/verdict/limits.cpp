#include "verdict/limits.h"

#include <algorithm>

#include "verdict/curves.h"

namespace {

// The same size's buffer on the other page size, for the same CPU; null where none.
const Buffer* other_pages(const MapRun& run, const Buffer& buffer)
{
    const auto found = std::find_if(run.buffers.begin(), run.buffers.end(), [&](const Buffer& b) {
        return b.kernel == buffer.kernel && b.size_bytes == buffer.size_bytes &&
               b.cpu_slot == buffer.cpu_slot && b.pages != buffer.pages;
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

CurveLimit judge_limit(const MapRun& run, std::size_t buffer_index, std::size_t level,
                       const std::vector<CurveSummary>& curves)
{
    const Buffer& buffer = run.buffers[buffer_index];
    const std::size_t levels = load_levels(run.settings);
    const CurveSummary& curve = curves[buffer_index * levels + level];
    CurveLimit judged;
    if (buffer.kernel != Kernel::chase || curve.bytes_per_s <= 0)
        return judged;
    if (buffer.size_bytes <= run.first_level_bytes) {
        judged.limit = Limit::core;
        judged.first_level = true;
        return judged;
    }
    if (std::find(curve.core_limited.begin(), curve.core_limited.end(), curve.peak_k) !=
        curve.core_limited.end()) {
        judged.limit = Limit::core;
        judged.core_paced_k = curve.peak_k;
        return judged;
    }
    judged.chains_bytes_per_s = curve.bytes_per_s;
    judged.streaming_bytes_per_s = streaming_ceiling(curve);
    judged.independent_bytes_per_s = curve.independent_bytes_per_s;
    // The page walk needs no ceiling: the same reads on 2 MiB pages show it.
    if (buffer.pages == PageSize::small) {
        if (const Buffer* large = other_pages(run, buffer)) {
            const auto large_index = static_cast<std::size_t>(large - run.buffers.data());
            const std::optional<double> on_large_bytes_per_s =
                curves[large_index * levels + level].bytes_per_s;
            if (on_large_bytes_per_s >= PAGE_WALK_GAIN * *curve.bytes_per_s) {
                judged.limit = Limit::page_walk;
                judged.large_pages_gain = *on_large_bytes_per_s / *curve.bytes_per_s;
                return judged;
            }
        }
    }
    if (judged.streaming_bytes_per_s <= 0 || judged.independent_bytes_per_s <= 0)
        return {};
    const double of_streaming = *curve.bytes_per_s / *judged.streaming_bytes_per_s;
    const double of_independent = *curve.bytes_per_s / *judged.independent_bytes_per_s;
    judged.of_streaming = of_streaming;
    judged.of_independent = of_independent;
    judged.past_streaming = of_streaming > 1 + CEILING_PASS_TOLERANCE;
    judged.past_independent = of_independent > 1 + CEILING_PASS_TOLERANCE;
    if (!judged.past_streaming && of_streaming >= CEILING_SHARE)
        judged.limit = Limit::bandwidth;
    else if (!judged.past_independent && of_independent >= CEILING_SHARE)
        judged.limit = Limit::reads_in_flight;
    else if (judged.past_streaming || judged.past_independent)
        judged.limit = Limit::ceiling_passed;
    else
        judged.limit = Limit::core;
    return judged;
}
