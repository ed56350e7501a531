/*
 * Puts two separate reports into words. One goes through the buffers a run got and its settings,
 * and writes a line to stderr for each thing that falls short of the request. The other works from
 * the settings and the replay limit alone: it prints a line for each planned buffer while adding
 * up cells and memory for the closing line.
 */
#include "reports/plan.h"

#include "run/buffers.h"
#include "units.h"

namespace {

std::string ceilings_text(const Settings& settings)
{
    std::string text =
        text_of(", independent reads, streaming reads with and without prefetches (%s)",
                vector_form_name(settings.vector_form));
    // The first name follows a comma whatever the count, so " and " joins only the last of two or
    // more: walks a, b and c give ", a, b and c", a single walk gives ", a".
    for (std::size_t i = 0; i < settings.write_walks.size(); ++i) {
        const char* joint = i == 0 ? ", " : i + 1 == settings.write_walks.size() ? " and " : ", ";
        text += joint + std::string(walk_name(settings.write_walks[i]));
    }
    return text;
}

}  // namespace

void note_substitutions(const MapRun& run, const std::string& large_page_reason)
{
    if (!large_page_reason.empty()) {
        std::fprintf(stderr, "mlp-map: measuring 4 KiB pages only: 2 MiB pages cannot be had: %s\n",
                     large_page_reason.c_str());
    }
    // An absent fraction counts as 1, so the dereferences in both messages are reached only with a
    // value, as long as WHOLLY_PLACED_SHARE is at most 1.
    for (const Buffer& buffer : run.buffers) {
        // A share not known is not said.
        if (buffer.pages == PageSize::large &&
            buffer.large_page_fraction.value_or(1) < WHOLLY_PLACED_SHARE) {
            std::fprintf(stderr, "mlp-map: %s asked for 2 MiB pages, got them for %.0f %% of it\n",
                         size_text(buffer.size_bytes).c_str(), *buffer.large_page_fraction * 100);
        }
        if (buffer.node != ANY_NODE && buffer.node_fraction.value_or(1) < WHOLLY_PLACED_SHARE) {
            std::fprintf(stderr, "mlp-map: %s asked for node %d, got it for %.0f %% of it\n",
                         size_text(buffer.size_bytes).c_str(), buffer.node,
                         *buffer.node_fraction * 100);
        }
    }
    const Settings& settings = run.settings;
    for (Kernel kernel : settings.kernels) {
        // The note is for runs that mix kernels; with the bytes kernel alone the loop says nothing
        // about sizes.
        if (kernel != Kernel::bytes || settings.kernels.size() == 1)
            continue;
        for (std::uint64_t size : settings.sizes) {
            if (!bytes_kernel_fits(size)) {
                std::fprintf(stderr,
                             "mlp-map: the bytes kernel leaves out %s (not a power of two up to "
                             "4 GiB)\n",
                             size_text(size).c_str());
            }
        }
    }
}

void print_plan(std::FILE* out, const Settings& settings, std::uint64_t replay_bytes)
{
    std::size_t cells = 0;
    const std::size_t cpus = settings.cpus.size();
    std::uint64_t memory = 0;
    const std::vector<PlannedBuffer> plan = plan_buffers(settings);
    for (const PlannedBuffer& buffer : plan) {
        std::fprintf(out, "%10s %s kernel, %s pages, K = %s%s\n",
                     size_text(buffer.size_bytes).c_str(), kernel_name(buffer.kernel),
                     page_size_text(buffer.pages),
                     chain_ranges(chain_counts(buffer.kernel, settings)).c_str(),
                     buffer.kernel == Kernel::chase ? ceilings_text(settings).c_str() : "");
        // Memory grows with the measuring CPUs but not with the load levels; cells grow with both:
        // 10 cells per level on 2 CPUs at 3 levels make 60.
        memory += buffer_footprint(buffer.size_bytes, buffer.kernel, settings) * cpus;
        cells += cells_per_level(buffer, settings, replay_bytes) * cpus * load_levels(settings);
    }
    if (cpus > 1) {
        std::fprintf(out, "each on CPUs %s together\n", cpu_list_text(settings.cpus).c_str());
    }
    if (!settings.load_delays.empty()) {
        const std::vector<int>& siblings = settings.load_siblings_left_out;
        const std::string left_out = siblings.empty() ? ""
                                                      : " (the measuring CPU's SMT siblings " +
                                                            cpu_list_text(siblings) + " left out)";
        // One entry of load_delays is the unloaded case and is named apart, so 5 entries print as
        // 4 levels; the check for an empty list keeps the subtraction from wrapping round.
        std::fprintf(out, "at no load and %zu levels of a %s load on CPUs %s%s\n",
                     settings.load_delays.size() - 1, load_kind_name(settings.load_kind),
                     cpu_list_text(settings.load_cpus).c_str(), left_out.c_str());
        // The load's buffers count in the memory, one for each load CPU, but not in the number of
        // buffers printed below.
        memory += settings.load_buffer_bytes * settings.load_cpus.size();
    }
    std::fprintf(out,
                 "%zu buffers, %zu cells; %s held at once; the rounds take at most %.0f s, "
                 "after the setup (allocation, contents and calibration)\n",
                 plan.size() * cpus, cells, size_text(memory).c_str(), settings.time_budget_s);
}
