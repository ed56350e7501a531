// What limits each level of the memory (system/memory_levels.h names the levels): the
// verdict of most of its sizes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "map_run.h"
#include "verdict/curves.h"
#include "verdict/limits.h"

// "L1", "L2", ..., "last level", "memory" of the run's measuring CPU; "" for a size between
// levels.
std::string level_of_size(const MapRun& run, std::uint64_t size_bytes);

// With --cpus, whether the CPUs share the level that the buffers of one size from first_buffer
// on (one a CPU) fall in, so that one answer stands for all of them: main memory, where their
// buffers lie on one node, or a cache level whose cache the system reports shared by every one
// of them. A size between two levels goes with the larger, which it spills into. A level
// assumed or reported for each CPU alone (or for some of them) is not shared: there each CPU
// keeps its own verdict.
bool cpus_share_level(const MapRun& run, std::size_t first_buffer);

// One level of the chase kernel on one page size, CPU and load level: the medians of its
// sizes' figures (each none where no size has one) and the most common of their verdicts.
struct LevelSummary : CeilingRates {
    std::string name;
    PageSize pages = PageSize::small;
    std::size_t cpu_slot = 0;
    std::size_t load_level = 0;
    std::vector<std::uint64_t> sizes;
    std::optional<double> latency_ns;
    std::optional<double> latency_cycles;
    std::optional<double> peak_bytes_per_s;
    std::optional<double> streaming_ceiling_bytes_per_s;  // the faster of the two streaming medians
    Limit limit = Limit::unknown;
    std::size_t sizes_agreeing = 0;  // of the sizes with a verdict, those with this one
    std::size_t sizes_judged = 0;
    // The next most common verdict and its sizes, where the sizes split: a level that spans a
    // change, such as main memory on 4 KiB pages, whose page walk costs more the larger the
    // buffer. Unknown and 0 where all agree.
    Limit runner_up = Limit::unknown;
    std::size_t runner_up_sizes = 0;
    CurveLimit evidence;  // the largest size's with the level's verdict
    // Of its sizes, those whose curve still rises at its largest K (curves.h): there the level's
    // limit on the chains was not reached.
    std::size_t sizes_still_rising = 0;
};
// The levels of the run, from every buffer's curves and limits at every load level, each
// indexed [buffer * load_levels + level].
std::vector<LevelSummary> summarise_levels(const MapRun& run,
                                           const std::vector<CurveSummary>& curves,
                                           const std::vector<CurveLimit>& limits);
