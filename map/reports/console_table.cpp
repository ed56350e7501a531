#include "reports/console_table.h"

#include <cmath>

#include "reports/level_table.h"
#include "reports/table_columns.h"
#include "run/buffers.h"
#include "system/context.h"
#include "units.h"

namespace {

// How the streaming ceilings load and store: "64-byte loads and stores (avx512)".
std::string vector_form_text(const Settings& settings)
{
    const std::string forced = settings.vector_form == settings.widest_vector_form
                                   ? ""
                                   : text_of(", asked for; the widest here: %s",
                                             vector_form_name(settings.widest_vector_form));
    return text_of("%zu-byte loads and stores (%s%s)", vector_form_bytes(settings.vector_form),
                   vector_form_name(settings.vector_form), forced.c_str());
}

// With --cpus: per size, the sums over all the CPUs together, and the machine's limit where
// they share the size's level.
void print_machine_table(std::FILE* out, const MapRun& run, const RunSummary& summary)
{
    std::fprintf(out,
                 "\nall CPUs together (%s): the sums over the CPUs, each run timed while all the "
                 "others work; the limit where they share the size's level\n",
                 cpu_list_text(run.settings.cpus).c_str());
    const std::vector<const Column<MachineRow>*> columns =
        table_columns(machine_columns(),
                      {"peak_reads_in_flight", "peak_k", "bytes_per_s", "independent_bytes_per_s",
                       "streaming_ceiling_bytes_per_s"},
                      run.settings);
    std::fprintf(out, "%10s %6s %5s%s  %s\n", "size", "kernel", "pages",
                 headings_text(columns).c_str(), "limit");
    for (const MachineFigures& figures : summary.machines) {
        const Buffer& buffer = run.buffers[figures.first_buffer];
        std::fprintf(out, "%10s %6s %5s%s  %s\n", size_text(buffer.size_bytes).c_str(),
                     kernel_name(buffer.kernel), pages_name(buffer.pages),
                     figures_text(columns, MachineRow{run, figures}).c_str(),
                     figures.shared ? limit_text(figures.limit.limit) : "each CPU's");
    }
}

// Where the machine has more than one memory node: whose memory the buffers are, and the
// nodes with their CPUs and distances.
void print_memory_nodes(std::FILE* out, const MapRun& run)
{
    const std::vector<MemoryNode>& nodes = run.context.nodes;
    if (nodes.size() < 2)
        return;
    std::string placed;
    for (std::size_t slot = 0; slot < run.settings.cpus.size(); ++slot) {
        const int cpu = run.settings.cpus[slot];
        const int node = memory_node(run.settings, nodes, slot);
        const int own = node_of_cpu(cpu, nodes);
        placed += (slot == 0 ? "" : ", ") +
                  (node == ANY_NODE ? std::string("anywhere") : text_of("node %d", node)) +
                  text_of(" for CPU %d", cpu) +
                  (own == ANY_NODE ? std::string(" (of no node known)")
                   : own == node   ? std::string(" (its own)")
                                   : text_of(" (on node %d)", own));
    }
    std::fprintf(out, "\nmemory on %s%s\n", placed.c_str(),
                 run.settings.node != ANY_NODE ? ", as --node asks" : "");
    std::string listed;
    for (const MemoryNode& node : nodes) {
        listed += (listed.empty() ? "" : "; ") + text_of("%d: CPUs ", node.node) +
                  (node.cpus.empty() ? "none" : cpu_list_text(node.cpus));
        if (!node.distances.empty()) {
            listed += ", distances";
            for (int distance : node.distances)
                listed += text_of(" %d", distance);
        }
    }
    std::fprintf(out, "memory nodes %s\n", listed.c_str());
}

// One kernel and page size: a heading, then a row per buffer and load level.
void print_curve_table(std::FILE* out, const MapRun& run, const RunSummary& summary, Kernel kernel,
                       PageSize pages)
{
    const Settings& settings = run.settings;
    const bool several_cpus = settings.cpus.size() > 1;
    const bool loaded = !settings.load_delays.empty();
    const std::vector<const Column<CurveRow>*> columns =
        table_columns(curve_columns(),
                      {"latency_ns", "latency_cycles", "latency_k", "one_chain_ns",
                       "peak_reads_in_flight", "peak_k", "knee_k", "bytes_per_s",
                       "independent_bytes_per_s", "streaming_ceiling_bytes_per_s"},
                      settings);
    const Column<CurveRow>& load_rate = column_named(curve_columns(), "load_bytes_per_s");
    bool header = false;
    for (std::size_t index = 0; index < run.buffers.size(); ++index) {
        const Buffer& buffer = run.buffers[index];
        if (buffer.kernel != kernel || buffer.pages != pages)
            continue;
        if (!header) {
            std::fprintf(
                out, "\n%s kernel, %s pages%s\n", kernel_name(kernel), page_size_text(pages),
                kernel == Kernel::chase ? ("; streaming with " + vector_form_text(settings)).c_str()
                                        : "");
            std::fprintf(out, "%10s%s%s%s%s  %-15s  %s\n", "size", several_cpus ? "  cpu" : "",
                         loaded ? "  load delay" : "", headings_text(columns).c_str(),
                         loaded ? ("  " + heading_text(load_rate)).c_str() : "", "limit", "flags");
            header = true;
        }
        for (std::size_t level = 0; level < load_levels(settings); ++level) {
            const CurveRow row{run, index, level, curve_of(summary, run, index, level)};
            const char* limit = limit_text(row.figures.limit.limit);
            // Padded only where flags follow, so that no row ends in spaces.
            const std::string flags = row_flags(buffer, row.figures.curve);
            const std::string remarks = flags.empty() ? limit : text_of("%-15s  ", limit) + flags;
            std::fprintf(out, "%10s%s%s%s%s  %s\n", size_text(buffer.size_bytes).c_str(),
                         cpu_column(settings, buffer.cpu_slot).c_str(),
                         load_column(settings, level).c_str(), figures_text(columns, row).c_str(),
                         loaded ? ("  " + table_text(load_rate, row)).c_str() : "",
                         remarks.c_str());
        }
    }
}

}  // namespace

std::string row_flags(const Buffer& buffer, const CurveSummary& curve)
{
    // A share not known is not flagged.
    const bool part_large = buffer.pages == PageSize::large &&
                            buffer.large_page_fraction.value_or(1) < WHOLLY_PLACED_SHARE;
    // A share is rounded down, so that a buffer not wholly covered never reads "100 %".
    const auto percent = [](std::optional<double> fraction) {
        return std::floor(fraction.value_or(1) * 100);
    };
    const std::pair<bool, std::string> flags[] = {
        {part_large, text_of("%.0f %% on 2 MiB", percent(buffer.large_page_fraction))},
        {buffer.node != ANY_NODE && buffer.node_fraction.value_or(1) < WHOLLY_PLACED_SHARE,
         text_of("%.0f %% on node %d", percent(buffer.node_fraction), buffer.node)},
        {!curve.latency_ns, "no latency"},
        {curve.still_rising, "still rising"},
        {curve.lone_chain_slower, "one chain slower"},
        {curve.running_differs,
         curve.running_ns > curve.one_chain_ns ? "running slower" : "running faster"},
        {!curve.two_states.empty(), "two states"},
        {!curve.unsteady.empty(), "unsteady"},
        {!curve.unconfirmed.empty(), "unconfirmed"},
        {!curve.slower_than_history.empty(), "slower than before"},
        {!curve.core_limited.empty(), "core-limited"},
        {!curve.off_target.empty(), "calibration off"},
    };
    std::string text;
    for (const auto& [raised, word] : flags) {
        if (raised)
            text += (text.empty() ? "" : ", ") + word;
    }
    return text;
}

void print_tables(std::FILE* out, const MapRun& run, const RunSummary& summary)
{
    const Settings& settings = run.settings;
    print_memory_nodes(out, run);
    if (settings.quick)
        std::fprintf(out,
                     "\nquick map: one size in each level, K = %s, %zu samples a cell; left out: "
                     "the sizes between and around the levels' middles, the chain counts between "
                     "these, and the samples past them that confirm a cell against a disturbance "
                     "of the machine\n",
                     chain_ranges(settings.chains).c_str(), settings.samples);
    for (Kernel kernel : settings.kernels) {
        for (PageSize pages : settings.pages)
            print_curve_table(out, run, summary, kernel, pages);
    }
    if (settings.cpus.size() > 1)
        print_machine_table(out, run, summary);
    print_levels(out, run, summary);
}
