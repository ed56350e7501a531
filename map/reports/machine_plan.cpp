/*
 * Describes a machine run from its settings alone, without measuring. The counts, mixes and round
 * trips are asked of the functions that define them, so the text follows when they change. The
 * settings must name at least one CPU, size and page size, as the first of each is read unchecked.
 */
#include "reports/machine_plan.h"

#include <string>

#include "line_mixes.h"
#include "machine/handoffs.h"
#include "machine/scaling.h"
#include "units.h"

void print_machine_plan(std::FILE* out, const Settings& settings, std::uint64_t memory_bytes,
                        std::uint64_t available_bytes)
{
    const std::size_t cpus = settings.cpus.size();
    std::fprintf(out, "mlp-map --machine on %zu CPU%s (%s); CPU %d times the chains\n", cpus,
                 cpus == 1 ? "" : "s", cpu_list_text(settings.cpus).c_str(), settings.cpus.front());
    std::fprintf(out, "buffers: one of %s a CPU, on %s pages\n",
                 size_text(settings.sizes.front()).c_str(), page_size_text(settings.pages.front()));
    std::string memory = "memory: " + size_text(memory_bytes) + " at once";
    // The two amounts are not compared here, so the caller must have held the run to that half
    // before printing this.
    if (available_bytes > 0)
        memory += ", within half of the " + size_text(available_bytes) + " available";
    std::fprintf(out, "%s\n", memory.c_str());
    std::string counts;
    // The separator goes before each count but the first, which is told by the text still being
    // empty.
    for (std::size_t count : scaling_counts(cpus))
        counts += (counts.empty() ? "" : ", ") + std::to_string(count);
    std::fprintf(out, "scaling: streaming reads (%s) and the knee chains on %s CPU%s\n",
                 vector_form_name(settings.vector_form), counts.c_str(), cpus == 1 ? "" : "s");
    std::string mixes;
    for (const LineMix& mix : line_mixes())
        mixes += (mixes.empty() ? "" : ", ") + std::string(mix.name);
    if (cpus > 1) {
        // The first CPU measures, so the list of loading CPUs starts at the second.
        std::fprintf(
            out, "loaded latency: one chain and the knee chains of CPU %d while %s load: %s\n",
            settings.cpus.front(),
            cpu_list_text(std::vector<int>(settings.cpus.begin() + 1, settings.cpus.end())).c_str(),
            mixes.c_str());
        // Pairs without regard to direction: 4 CPUs give 4 * 3 / 2 = 6.
        const std::size_t pairs = cpus * (cpus - 1) / 2;
        std::fprintf(out, "core to core: %zu pairs, %d rounds of %llu round trips each\n", pairs,
                     HANDOFF_ROUNDS, static_cast<unsigned long long>(handoff_trips(pairs)));
    } else {
        std::fprintf(out, "one CPU: no load and no core-to-core handoffs, which need two\n");
    }
}
