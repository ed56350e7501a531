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

// What a verdict weighs: one CPU's curve or the machine's sums, with their ceilings.
struct Weighed {
    const CeilingRates& ceilings;
    std::optional<double> chains_bytes_per_s;  // the chains' peak
    std::uint32_t core_paced_k = 0;  // the peak's K where it reads at the first level's pace
    std::optional<double> on_large_pages_bytes_per_s;  // the same chains on 2 MiB pages
};

// The rules of limits.h in their order.
CurveLimit judge(const MapRun& run, const Buffer& buffer, const Weighed& weighed)
{
    CurveLimit judged;
    const std::optional<double> chains = weighed.chains_bytes_per_s;
    if (buffer.kernel != Kernel::chase || chains <= 0)
        return judged;
    if (buffer.size_bytes <= run.first_level_bytes) {
        judged.limit = Limit::core;
        judged.first_level = true;
        return judged;
    }
    if (weighed.core_paced_k > 0) {
        judged.limit = Limit::core;
        judged.core_paced_k = weighed.core_paced_k;
        return judged;
    }
    judged.chains_bytes_per_s = chains;
    judged.streaming_bytes_per_s = streaming_ceiling(weighed.ceilings);
    judged.independent_bytes_per_s = weighed.ceilings.independent_bytes_per_s;
    // The page walk needs no ceiling: the same reads on 2 MiB pages show it.
    if (buffer.pages == PageSize::small &&
        weighed.on_large_pages_bytes_per_s >= PAGE_WALK_GAIN * *chains) {
        judged.limit = Limit::page_walk;
        judged.large_pages_gain = *weighed.on_large_pages_bytes_per_s / *chains;
        return judged;
    }
    if (judged.streaming_bytes_per_s <= 0 || judged.independent_bytes_per_s <= 0)
        return {};
    const double of_streaming = *chains / *judged.streaming_bytes_per_s;
    const double of_independent = *chains / *judged.independent_bytes_per_s;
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
    const bool core_paced = std::find(curve.core_limited.begin(), curve.core_limited.end(),
                                      curve.peak_k) != curve.core_limited.end();
    Weighed weighed{curve, curve.bytes_per_s, core_paced ? curve.peak_k : 0, std::nullopt};
    if (const Buffer* large = other_pages(run, buffer)) {
        const auto large_index = static_cast<std::size_t>(large - run.buffers.data());
        weighed.on_large_pages_bytes_per_s = curves[large_index * levels + level].bytes_per_s;
    }
    return judge(run, buffer, weighed);
}

CurveLimit judge_machine_limit(const MapRun& run, std::size_t first_buffer,
                               const MachineSummary& machine, const MachineSummary* on_large_pages)
{
    const Weighed weighed{machine, machine.bytes_per_s, machine.core_paced ? machine.peak_k : 0,
                          on_large_pages == nullptr ? std::nullopt : on_large_pages->bytes_per_s};
    CurveLimit judged = judge(run, run.buffers[first_buffer], weighed);
    judged.machine = judged.limit != Limit::unknown;
    return judged;
}
