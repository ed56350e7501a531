#include "reports/console_table.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "run/buffers.h"
#include "system/context.h"
#include "units.h"
#include "verdict/clocks.h"
#include "verdict/curves.h"
#include "verdict/history.h"
#include "verdict/levels.h"
#include "verdict/limits.h"

namespace {

// A figure of the table, or "-" where there is none.
std::string table_figure(double value, double scale, int width)
{
    char text[32];
    if (value < 0)
        std::snprintf(text, sizeof text, "%*s", width, "-");
    else
        std::snprintf(text, sizeof text, "%*.2f", width, value * scale);
    return text;
}

// The write ceilings' columns of the run: a heading each, as wide as its figures.
const char* write_heading(Walk walk)
{
    switch (walk) {
        case Walk::writes:
            return "write GB/s";
        case Walk::nontemporal_writes:
            return "nt write GB/s";
        default:
            break;
    }
    return "line write GB/s";
}

std::string write_headings(const Settings& settings)
{
    std::string text;
    for (Walk walk : settings.write_walks)
        text += std::string(" ") + write_heading(walk);
    return text;
}

std::string write_figures(const Settings& settings, const CeilingRates& rates)
{
    std::string text;
    for (Walk walk : settings.write_walks)
        text += " " + table_figure(rates.*rate_of(walk), 1e-9,
                                   static_cast<int>(std::strlen(write_heading(walk))));
    return text;
}

std::string ceilings_text(const Settings& settings)
{
    std::string text =
        text_of(", independent reads, streaming reads with and without prefetches (%s)",
                vector_form_name(settings.vector_form));
    for (std::size_t i = 0; i < settings.write_walks.size(); ++i) {
        const char* joint = i == 0 ? ", " : i + 1 == settings.write_walks.size() ? " and " : ", ";
        text += joint + std::string(walk_name(settings.write_walks[i]));
    }
    return text;
}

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

}  // namespace

std::string row_flags(const Buffer& buffer, const CurveSummary& curve)
{
    const bool part_large = buffer.pages == PageSize::large && buffer.large_page_fraction >= 0 &&
                            buffer.large_page_fraction < 0.999;
    // A share is rounded down, so that a buffer not wholly covered never reads "100 %".
    const auto percent = [](double fraction) { return std::floor(fraction * 100); };
    const std::pair<bool, std::string> flags[] = {
        {part_large, text_of("%.0f %% on 2 MiB", percent(buffer.large_page_fraction))},
        {buffer.node != ANY_NODE && buffer.node_fraction >= 0 && buffer.node_fraction < 0.999,
         text_of("%.0f %% on node %d", percent(buffer.node_fraction), buffer.node)},
        {curve.latency_ns < 0, "no latency"},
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

namespace {

// A row's limit, or "-" where no rule holds.
const char* limit_text(Limit limit)
{
    return limit == Limit::unknown ? "-" : limit_name(limit);
}

// A chain count of the table, or "-" where there is none.
std::string chain_count_text(std::uint32_t k, int width)
{
    return k > 0 ? text_of("%*u", width, k) : text_of("%*s", width, "-");
}

// With --cpus: per size, the reads in flight of all the CPUs together.
void print_machine_table(std::FILE* out, const MapRun& run)
{
    const std::size_t cpus = run.settings.cpus.size();
    std::fprintf(out, "\nall CPUs together (%s): reads in flight, the sum over the CPUs\n",
                 cpu_list_text(run.settings.cpus).c_str());
    std::fprintf(out, "%10s %6s %5s %15s %5s\n", "size", "kernel", "pages", "reads in flight",
                 "at K");
    for (std::size_t first = 0; first + cpus <= run.buffers.size(); first += cpus) {
        const Buffer& buffer = run.buffers[first];
        for (std::size_t level = 0; level < load_levels(run.settings); ++level) {
            const MachineSummary machine = summarise_machine(run, first, level);
            std::fprintf(out, "%10s %6s %5s %s %s\n", size_text(buffer.size_bytes).c_str(),
                         kernel_name(buffer.kernel), pages_name(buffer.pages),
                         table_figure(machine.peak_reads_in_flight, 1, 15).c_str(),
                         chain_count_text(machine.peak_k, 5).c_str());
        }
    }
}

// The columns a row adds with --cpus and with --load: its CPU, and its load level's delay;
// empty without.
std::string cpu_column(const Settings& settings, std::size_t slot)
{
    return settings.cpus.size() > 1 ? text_of("%5d", settings.cpus[slot]) : "";
}

std::string load_column(const Settings& settings, std::size_t level)
{
    if (settings.load_delays.empty())
        return "";
    const std::int64_t delay = settings.load_delays[level];
    return delay == NO_LOAD ? text_of("%12s", "none")
                            : text_of("%12lld", static_cast<long long>(delay));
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

// A measuring CPU's clock, and whether its cycles can be trusted.
// The heading's clock: one CPU's after a "; ", else a line for each CPU.
std::string clock_lines(const MapRun& run)
{
    const std::vector<int>& cpus = run.settings.cpus;
    if (cpus.size() <= 1)
        return "; core clock " + clock_text(run, 0);
    std::string lines;
    for (std::size_t slot = 0; slot < cpus.size(); ++slot)
        lines += text_of("\ncore clock of CPU %d: ", cpus[slot]) + clock_text(run, slot);
    return lines;
}

// Per level of the memory: its medians and what limits it, with the evidence.
void print_levels(std::FILE* out, const MapRun& run)
{
    const std::vector<LevelSummary> levels = summarise_levels(run);
    std::fprintf(out, "\nwhat limits each level, chase kernel%s\n", clock_lines(run).c_str());
    if (levels.empty())
        return;
    const bool several_cpus = run.settings.cpus.size() > 1;
    const bool loaded = !run.settings.load_delays.empty();
    std::fprintf(out, "%10s %5s%s%s %21s %11s %8s %9s %11s %11s%s  %s\n", "level", "pages",
                 several_cpus ? "  cpu" : "", loaded ? "  load delay" : "", "sizes", "latency ns",
                 "cycles", "GB/s", "indep. GB/s", "stream GB/s",
                 write_headings(run.settings).c_str(), "limit");
    for (const LevelSummary& level : levels) {
        // A level of one size gives it alone, not as a range from it to itself.
        const std::string first = size_text(level.sizes.front());
        const std::string last = size_text(level.sizes.back());
        const std::string sizes = first == last ? first : first + " to " + last;
        std::string limit = limit_text(level.limit);
        if (level.limit != Limit::unknown)
            limit +=
                text_of(" (%zu of %zu sizes", level.sizes_agreeing, level.sizes_judged) +
                (level.runner_up == Limit::unknown
                     ? std::string()
                     : text_of("; %s %zu", limit_name(level.runner_up), level.runner_up_sizes)) +
                (level.sizes_still_rising == 0
                     ? std::string()
                     : text_of("; still rising at %zu", level.sizes_still_rising)) +
                "): " + level.evidence;
        std::fprintf(out, "%10s %5s%s%s %21s %s %s %s %s %s%s  %s\n", level.name.c_str(),
                     page_size_text(level.pages), cpu_column(run.settings, level.slot).c_str(),
                     load_column(run.settings, level.level).c_str(), sizes.c_str(),
                     table_figure(level.latency_ns, 1, 11).c_str(),
                     table_figure(level.latency_cycles, 1, 8).c_str(),
                     table_figure(level.peak_bytes_per_s, 1e-9, 9).c_str(),
                     table_figure(level.independent_bytes_per_s, 1e-9, 11).c_str(),
                     table_figure(streaming_ceiling(level), 1e-9, 11).c_str(),
                     write_figures(run.settings, level).c_str(), limit.c_str());
    }
}

}  // namespace

std::string clock_text(const MapRun& run, std::size_t slot)
{
    const ClockSummary clock = summarise_clock(run, slot);
    if (clock.hz <= 0)
        return "not read";
    // Two decimals, more where the middle half is narrower than they show, and no range where
    // even four show none.
    const double lower_ghz = clock.lower_quartile_hz * 1e-9;
    const double upper_ghz = clock.upper_quartile_hz * 1e-9;
    std::string text = text_of("%.2f GHz", clock.hz * 1e-9);
    for (int decimals = 2; decimals <= 4; ++decimals) {
        const std::string lower = text_of("%.*f", decimals, lower_ghz);
        const std::string upper = text_of("%.*f", decimals, upper_ghz);
        if (lower != upper) {
            text += ", half the readings " + lower + " to " + upper;
            break;
        }
    }
    if (!clock.trusted)
        text += "; cycles not to be trusted: " + clock.why_not_trusted;
    return text;
}

void print_tables(std::FILE* out, const MapRun& run)
{
    const Settings& settings = run.settings;
    const bool several_cpus = settings.cpus.size() > 1;
    const bool loaded = !settings.load_delays.empty();
    print_memory_nodes(out, run);
    if (settings.quick)
        std::fprintf(out,
                     "\nquick map: one size in each level, K = %s, %zu samples a cell; left out: "
                     "the sizes between and around the levels' middles, the chain counts between "
                     "these, and the samples past them that confirm a cell against a disturbance "
                     "of the machine\n",
                     chain_ranges(settings.chains).c_str(), settings.samples);
    for (Kernel kernel : settings.kernels) {
        for (PageSize pages : settings.pages) {
            bool header = false;
            for (std::size_t index = 0; index < run.buffers.size(); ++index) {
                const Buffer& buffer = run.buffers[index];
                if (buffer.kernel != kernel || buffer.pages != pages)
                    continue;
                if (!header) {
                    std::fprintf(out, "\n%s kernel, %s pages%s\n", kernel_name(kernel),
                                 page_size_text(pages),
                                 kernel == Kernel::chase
                                     ? ("; streaming with " + vector_form_text(settings)).c_str()
                                     : "");
                    std::fprintf(
                        out,
                        "%10s%s%s %11s %8s %5s %12s %15s %5s %5s %9s %11s %11s%s%s  %-15s  %s\n",
                        "size", several_cpus ? "  cpu" : "", loaded ? "  load delay" : "",
                        "latency ns", "cycles", "at K", "one chain ns", "reads in flight", "at K",
                        "knee", "GB/s", "indep. GB/s", "stream GB/s",
                        write_headings(settings).c_str(), loaded ? "  load GB/s" : "", "limit",
                        "flags");
                    header = true;
                }
                for (std::size_t level = 0; level < load_levels(settings); ++level) {
                    const CurveSummary curve = summarise_curve(run, index, level);
                    const std::string load_rate =
                        loaded ? "  " + table_figure(curve.load_bytes_per_s, 1e-9, 9) : "";
                    const Limit limit = judge_limit(run, index, level).limit;
                    // Padded only where flags follow, so that no row ends in spaces.
                    const std::string flags = row_flags(buffer, curve);
                    const std::string remarks = flags.empty()
                                                    ? limit_text(limit)
                                                    : text_of("%-15s  ", limit_text(limit)) + flags;
                    std::fprintf(
                        out, "%10s%s%s %s %s %s %s %s %s %s %s %s %s%s%s  %s\n",
                        size_text(buffer.size_bytes).c_str(),
                        cpu_column(settings, buffer.slot).c_str(),
                        load_column(settings, level).c_str(),
                        table_figure(curve.latency_ns, 1, 11).c_str(),
                        table_figure(cycles_of(run, buffer.slot, level, curve.latency_ns), 1, 8)
                            .c_str(),
                        chain_count_text(curve.latency_k, 5).c_str(),
                        table_figure(curve.one_chain_ns, 1, 12).c_str(),
                        table_figure(curve.peak_reads_in_flight, 1, 15).c_str(),
                        chain_count_text(curve.peak_k, 5).c_str(),
                        chain_count_text(curve.knee_k, 5).c_str(),
                        table_figure(curve.bytes_per_s, 1e-9, 9).c_str(),
                        table_figure(curve.independent_bytes_per_s, 1e-9, 11).c_str(),
                        table_figure(streaming_ceiling(curve), 1e-9, 11).c_str(),
                        write_figures(settings, curve).c_str(), load_rate.c_str(), remarks.c_str());
                }
            }
        }
    }
    if (several_cpus)
        print_machine_table(out, run);
    print_levels(out, run);
}

double timed_share(const MapRun& run)
{
    return run.rounds_s > 0 ? run.timed_s / run.rounds_s : -1;
}

void print_run_end(std::FILE* out, const MapRun& run)
{
    std::fprintf(
        out, "\nsetup %.1f s, %d rounds in %.1f s (%.0f %% of it in timed runs), stopped by %s\n",
        run.setup_s, run.rounds, run.rounds_s, std::max(0.0, timed_share(run)) * 100,
        stop_reason_name(run.stopped_by));
    const std::string history = history_line(run);
    if (!history.empty())
        std::fprintf(out, "%s\n", history.c_str());
    if (!is_complete(run))
        std::fprintf(out, "\nincomplete: stopped by %s\n", stop_reason_name(run.stopped_by));
}

void note_substitutions(const MapRun& run, const std::string& large_page_reason)
{
    if (!large_page_reason.empty()) {
        std::fprintf(stderr, "mlp-map: measuring 4 KiB pages only: 2 MiB pages cannot be had: %s\n",
                     large_page_reason.c_str());
    }
    for (const Buffer& buffer : run.buffers) {
        if (buffer.pages == PageSize::large && buffer.large_page_fraction >= 0 &&
            buffer.large_page_fraction < 0.999) {
            std::fprintf(stderr, "mlp-map: %s asked for 2 MiB pages, got them for %.0f %% of it\n",
                         size_text(buffer.size_bytes).c_str(), buffer.large_page_fraction * 100);
        }
        if (buffer.node != ANY_NODE && buffer.node_fraction >= 0 && buffer.node_fraction < 0.999) {
            std::fprintf(stderr, "mlp-map: %s asked for node %d, got it for %.0f %% of it\n",
                         size_text(buffer.size_bytes).c_str(), buffer.node,
                         buffer.node_fraction * 100);
        }
    }
    const Settings& settings = run.settings;
    for (Kernel kernel : settings.kernels) {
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
        std::fprintf(out, "at no load and %zu levels of a %s load on CPUs %s%s\n",
                     settings.load_delays.size() - 1, load_kind_name(settings.load_kind),
                     cpu_list_text(settings.load_cpus).c_str(), left_out.c_str());
        memory += settings.load_buffer_bytes * settings.load_cpus.size();
    }
    std::fprintf(out,
                 "%zu buffers, %zu cells; %s held at once; the rounds take at most %.0f s, "
                 "after the setup (allocation, contents and calibration)\n",
                 plan.size() * cpus, cells, size_text(memory).c_str(), settings.time_budget_s);
}
