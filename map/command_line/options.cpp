#include "command_line/options.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <optional>

#include "command_line/cpu_choice.h"
#include "command_line/exit_status.h"
#include "reports/files.h"
#include "run/buffers.h"
#include "run/load_kind.h"
#include "run/schedule.h"
#include "units.h"

namespace {

// The default map: from below the first cache level of any current processor to main
// memory, and the chain counts that show a curve's shape at a fraction of the cost of all 64.
constexpr std::uint64_t DEFAULT_SMALLEST = 16 * KIB;
constexpr std::uint64_t DEFAULT_LARGEST = 1 * GIB;
const char* const MAP_CHAINS = "1-4,6,8,12,16,24,32,48,64";
const char* const CURVE_CHAINS = "1-64";
// The default sizes stop where their buffers would pass this share of the memory available
// at the start; a size asked for may take all of it.
constexpr double MEMORY_SHARE = 0.5;

}  // namespace

CommandLine parse_command_line(int argc, const char* const* argv, const SystemFacts& system)
{
    const std::string& large_page_reason = system.large_page_reason;
    CommandLine line;
    Settings& settings = line.settings;
    std::string sizes_text;
    std::string pages_text = "both";
    std::string kernel_text = "chase";
    std::string chains_text;

    CLI::App app{
        "mlp-map: memory-level parallelism and latency across the memory hierarchy.\n"
        "Times 1 to 64 interleaved chains of dependent reads for each buffer size, page size and\n"
        "kernel: short runs of the steady state of a walk, visited in a fresh random order every\n"
        "round, until every cell's median is repeated by three rounds or the time budget runs out.",
        "mlp-map"};
    app.get_formatter()->column_width(28);
    app.set_version_flag("--version", std::string("mlp-map ") + MLP_VERSION);
    app.footer(
        "Exit status: 0 the run finished; 1 a size or 2 MiB pages could not be had, or an output\n"
        "could not be written; 2 a bad option; 130 or 143 interrupted (SIGINT, SIGTERM), what\n"
        "was measured written and marked incomplete.\n"
        "Files: the history, by default " +
        default_history_path() +
        "\n"
        "Examples:\n"
        "  mlp-map --json map.json                   the default map, two to three minutes\n"
        "  mlp-map --size 256M --chains 1-32 --pages both --csv -   one curve as CSV");
    app.add_option("--size", sizes_text,
                   "Buffer sizes: 32K,8M,1G; a range 16K-1G is every power of two and 1.5 times "
                   "it. Default: 16K-1G, bounded by free memory");
    app.add_option("--pages", pages_text,
                   "4k, 2m or both, in either case. Default: both where 2 MiB pages can be had, "
                   "else 4k");
    app.add_option("--kernel", kernel_text,
                   "chase (every line, pure load-to-use), bytes (the byte chains of mlp8 and "
                   "mlp256; power-of-two sizes only) or both. Default: chase");
    app.add_option("--chains", chains_text,
                   "Chain counts, such as 1-16,24,32,64. Default: 1-64 for one size, "
                   "1-4,6,8,12,16,24,32,48,64 for several");
    app.add_option("--steps", settings.steps,
                   "Steps per chain for every cell, in place of the calibration of each cell "
                   "to timed runs of about --sample-ms");
    double sample_ms = DEFAULT_SAMPLE_S * 1000;
    app.add_option("--sample-ms", sample_ms,
                   "Milliseconds a calibrated timed run takes. Default: 1");
    app.add_option("--samples", settings.samples,
                   "Samples of every cell: each is visited until it is confirmed and has N, then "
                   "no more. Default: 60 at least, for 45 s at least")
        ->option_text("N")
        ->check(CLI::Range(std::size_t{CONFIRM_SAMPLES}, std::size_t{100000}));
    app.add_option("--time-budget", settings.time_budget_s,
                   "Seconds the rounds may take before unconfirmed cells are given up "
                   "(setup not counted). Default: 45 + 0.1 per cell, at most 120");
    int cpu = -1;
    app.add_option("--cpu", cpu, "Logical CPU to run on. Default: the one it starts on");
    std::string cpus_text;
    app.add_option("--cpus", cpus_text,
                   "Measure on all these CPUs together, such as 0,1 or 0-3: each its own "
                   "buffers, every sample started at once; the outputs add the machine's total")
        ->option_text("LIST");
    std::string load_text;
    app.add_option("--load", load_text,
                   "A background load on the other CPUs while the cells are measured: read, "
                   "write or copy, then :DELAYS, a list of spin iterations after each line "
                   "(0 is full speed). Each cell is measured at no load and at every delay. "
                   "Default delays: 0,30,100,300,1000,3000")
        ->option_text("KIND[:DELAYS]");
    std::string load_cpus_text;
    app.add_option("--load-cpus", load_cpus_text,
                   "The CPUs that carry the load. Default: those the process may run on but "
                   "the measuring one and its SMT siblings")
        ->option_text("LIST");
    app.add_option("--seed", settings.seed,
                   "Seed of the chase cycle and the round order. Default: 1");
    app.add_option("--json", settings.json_path,
                   "Write the whole run as JSON to FILE; - for standard output, the table "
                   "then to standard error")
        ->option_text("FILE");
    app.add_option("--csv", settings.csv_path,
                   "Write one row per cell as CSV to FILE; - for standard output, likewise")
        ->option_text("FILE");
    app.add_option("--history", settings.history_path,
                   "Keep the figures of this machine's recent runs in FILE and flag cells "
                   "more than 5 % slower than their median. Default: " +
                       default_history_path())
        ->option_text("FILE");
    bool no_history = false;
    app.add_flag("--no-history", no_history, "Neither read nor keep earlier runs' figures");
    app.add_flag("--dry-run", settings.dry_run,
                 "Print the buffers and cells, the memory they hold at once and the time the "
                 "rounds may take, and measure nothing");

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        line.message = app.help();
        return line;
    } catch (const CLI::CallForVersion& version) {
        line.message = version.what();
        return line;
    } catch (const CLI::ParseError& error) {
        line.exit_status = EXIT_BAD_OPTION;
        line.message = std::string("mlp-map: ") + error.what();
        return line;
    }
    const auto fail = [&line](const char* option, const std::string& why) {
        line.exit_status = EXIT_BAD_OPTION;
        line.message = std::string("mlp-map: ") + option + ": " + why;
        return line;
    };

    std::string error;
    if (!sizes_text.empty()) {
        settings.sizes = parse_sizes(sizes_text, error);
        if (!error.empty())
            return fail("--size", error);
    }
    pages_text = lower_case(pages_text);
    if (pages_text == "4k") {
        settings.pages = {PageSize::small};
    } else if (pages_text == "2m") {
        settings.pages = {PageSize::large};
    } else if (pages_text == "both") {
        settings.pages = {PageSize::small, PageSize::large};
    } else {
        return fail("--pages", "'" + pages_text + "' is not 4k, 2m or both");
    }
    settings.pages_asked = app.count("--pages") > 0;
    const CpuOptions cpu_options{app.count("--cpu") > 0 ? std::optional<int>(cpu) : std::nullopt,
                                 cpus_text, load_text, load_cpus_text};
    const char* cpu_option = "";
    error = choose_cpus(settings, cpu_options, system, cpu_option);
    if (!error.empty())
        return fail(cpu_option, error);
    // The load's buffers come first: the run's own buffers have what they leave.
    const std::uint64_t load_bytes = settings.load_buffer_bytes * settings.load_cpus.size();
    settings.available_bytes = system.available_bytes;
    if (load_bytes > 0 && system.available_bytes > 0) {
        if (load_bytes >= system.available_bytes) {
            fail("--load", "its buffers take " + size_text(load_bytes) + "; only " +
                               size_text(system.available_bytes) + " of memory is available");
            line.exit_status = EXIT_FAILURE_DURING_RUN;
            return line;
        }
        settings.available_bytes -= load_bytes;
    }
    if (settings.json_path == STANDARD_OUTPUT && settings.csv_path == STANDARD_OUTPUT)
        return fail("--csv", "standard output holds the JSON document already");
    settings.history_asked = app.count("--history") > 0;
    if (no_history && settings.history_asked)
        return fail("--no-history", "cannot go with --history");
    if (no_history)
        settings.history_path.clear();
    else if (!settings.history_asked)
        settings.history_path = default_history_path();
    if (!large_page_reason.empty()) {
        if (settings.pages_asked && pages_text != "4k") {
            // Not a bad option but what this system lacks, as with a size that cannot be had.
            fail("--pages", "2 MiB pages cannot be had: " + large_page_reason);
            line.exit_status = EXIT_FAILURE_DURING_RUN;
            return line;
        }
        settings.pages = {PageSize::small};
    }
    if (kernel_text == "chase") {
        settings.kernels = {Kernel::chase};
    } else if (kernel_text == "bytes") {
        settings.kernels = {Kernel::bytes};
    } else if (kernel_text == "both") {
        settings.kernels = {Kernel::chase, Kernel::bytes};
    } else {
        return fail("--kernel", "'" + kernel_text + "' is not chase, bytes or both");
    }
    if (app.count("--steps") > 0 && settings.steps == 0) {
        return fail("--steps", "a chain takes at least one step");
    }
    if (app.count("--sample-ms") > 0 && !(sample_ms >= 0.01 && sample_ms <= 10000)) {
        return fail("--sample-ms", "a timed run takes from 0.01 to 10000 ms");
    }
    if (app.count("--sample-ms") > 0 && app.count("--steps") > 0) {
        return fail("--sample-ms", "cannot go with --steps");
    }
    settings.sample_s = sample_ms / 1000;
    if (app.count("--time-budget") > 0 && !(settings.time_budget_s > 0)) {
        return fail("--time-budget", "the budget must be more than 0 seconds");
    }

    const double buffers_per_size =
        static_cast<double>(settings.pages.size() * settings.kernels.size() * settings.cpus.size());
    const double memory_limit = static_cast<double>(settings.available_bytes) * MEMORY_SHARE;
    if (settings.sizes.empty()) {
        // The default series, without the largest sizes where all the buffers would not fit.
        settings.sizes = size_series(DEFAULT_SMALLEST, DEFAULT_LARGEST);
        double total = 0;
        for (std::uint64_t size : settings.sizes)
            total += static_cast<double>(size) * buffers_per_size;
        while (settings.available_bytes > 0 && settings.sizes.size() > 1 && total > memory_limit) {
            total -= static_cast<double>(settings.sizes.back()) * buffers_per_size;
            settings.sizes.pop_back();
        }
    }
    if (settings.kernels == std::vector<Kernel>{Kernel::bytes}) {
        for (std::uint64_t size : settings.sizes) {
            if (!bytes_kernel_fits(size)) {
                return fail("--size", "the bytes kernel takes powers of two up to 4G, not " +
                                          size_text(size));
            }
        }
    }
    if (chains_text.empty())
        chains_text = settings.sizes.size() == 1 ? CURVE_CHAINS : MAP_CHAINS;
    settings.chains = parse_chains(chains_text, error);
    if (!error.empty())
        return fail("--chains", error);
    // K chains on fewer than K lines would read the same lines side by side.
    const std::uint64_t fewest_lines = settings.sizes.front() / LINE_BYTES;
    if (settings.chains.back() > fewest_lines) {
        return fail("--chains", std::to_string(settings.chains.back()) + " chains need " +
                                    std::to_string(settings.chains.back()) +
                                    " lines of 64 bytes; " + size_text(settings.sizes.front()) +
                                    " holds " + std::to_string(fewest_lines));
    }
    if (settings.time_budget_s == 0) {
        // The CPUs of --cpus measure a cell together: one visit for all of them.
        settings.time_budget_s = default_time_budget(
            plan_buffers(settings).size() * settings.chains.size() * load_levels(settings));
    }
    return line;
}
