/*
 * Settles a run of the machine's map: refuses options that clash with it, takes its CPUs from
 * choose_cpus() or the usable ones, and derives one buffer size for them all. The size starts from
 * the cache depth and is then cut to what half the available memory allows. The CPUs must be
 * settled before the size, which depends on their number and on the first one's caches.
 */
#include "command_line/machine_options.h"

#include <algorithm>

#include "command_line/cpu_choice.h"
#include "command_line/exit_status.h"
#include "machine/machine_buffers.h"
#include "system/memory_levels.h"
#include "units.h"

namespace {

// The options that choose what the caches' map or the TLB map measures, and the history,
// which the machine's map does not keep.
constexpr const char* NOT_WITH_MACHINE[] = {
    "--size",    "--pages",       "--kernel",    "--chains",  "--steps",     "--sample-ms",
    "--samples", "--time-budget", "--writes",    "--tlb",     "--tlb-pages", "--cpu",
    "--node",    "--load",        "--load-cpus", "--history", "--quick"};

// The largest eviction check's buffer: half the largest cache beyond the first level that the
// measuring CPU shares.
std::uint64_t eviction_bytes(const std::vector<CacheLevel>& caches)
{
    // Stays 0 where no cache beyond the first level is shared. A 32 MiB cache shared by 16 CPUs
    // gives 16 MiB.
    std::uint64_t most = 0;
    for (const CacheLevel& cache : caches) {
        if (cache.level >= 2 && cache.shared_by_cpus > 1)
            most = std::max(most, cache.size_bytes / 2);
    }
    return most;
}

// Rounds down to whole 2 MiB pages, so 5 MiB becomes 4 MiB and anything under 2 MiB becomes 0.
std::uint64_t rounded_to_large_pages(std::uint64_t bytes)
{
    return bytes / (2 * MIB) * (2 * MIB);
}

}  // namespace

Refusal read_machine(Settings& settings, const GivenOptions& given, const SystemFacts& system)
{
    for (const char* option : NOT_WITH_MACHINE) {
        if (was_given(given, option))
            return {option, "cannot go with --machine"};
    }
    // The empty load text makes choose_cpus() return before it sets up any load. Without --cpus it
    // settles on a single CPU, which the usable ones then replace.
    const Refusal refusal = choose_cpus(settings, {std::nullopt, given.cpus, "", ""}, system);
    if (is_refused(refusal))
        return refusal;
    if (given.cpus.empty())
        settings.cpus = usable_cpus_of(system);
    settings.kernels = {Kernel::chase};
    settings.pages = {system.large_page_reason.empty() ? PageSize::large : PageSize::small};
    settings.history_path.clear();
    settings.available_bytes = system.available_bytes;

    const std::vector<CacheLevel> caches = caches_of(system, settings.cpus.front());
    std::uint64_t size =
        std::max(MACHINE_BUFFER_BYTES,
                 rounded_to_large_pages(MACHINE_BUFFER_DEPTHS * deepest_replay_bytes(caches)));
    const std::uint64_t cpus = settings.cpus.size();
    // Zero available bytes means the amount is not known, and the size then keeps its cache-based
    // value.
    if (system.available_bytes > 0) {
        const std::uint64_t half = system.available_bytes / 2;
        const std::uint64_t eviction = machine_buffer_footprint(eviction_bytes(caches));
        // The comparison keeps the unsigned subtraction from wrapping. With 4 GiB available, an
        // eviction footprint of 17 MiB and 8 CPUs, the share is (2048 - 17) / 8, about 253.9 MiB,
        // which leaves a buffer of 238 MiB after rounding.
        const std::uint64_t each = half > eviction ? (half - eviction) / cpus : 0;
        // The footprint is the buffer and a sixteenth more for its cycle.
        size = std::min(size, rounded_to_large_pages(each / 17 * 16));
        // A share of 0, where the eviction check alone takes up the half, is refused here too.
        if (size < LEAST_MACHINE_BUFFER_BYTES) {
            return {"--machine",
                    std::to_string(cpus) + " CPUs need " +
                        size_text(cpus * machine_buffer_footprint(LEAST_MACHINE_BUFFER_BYTES) +
                                  eviction) +
                        " at least, and the run takes no more than half of the " +
                        size_text(system.available_bytes) + " available",
                    EXIT_FAILURE_DURING_RUN};
        }
    }
    settings.sizes = {size};
    return {};
}

// Needs the CPUs and the size that read_machine() sets when it succeeds, as it reads the front of
// both lists.
std::uint64_t machine_memory_bytes(const Settings& settings, const SystemFacts& system)
{
    return settings.cpus.size() * machine_buffer_footprint(settings.sizes.front()) +
           machine_buffer_footprint(eviction_bytes(caches_of(system, settings.cpus.front())));
}
