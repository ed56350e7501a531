#include "command_line/options.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <iterator>
#include <optional>

#include "command_line/cpu_choice.h"
#include "command_line/exit_status.h"
#include "constants.h"
#include "files/files.h"
#include "load_kind.h"
#include "run/buffers.h"
#include "run/schedule.h"
#include "system/memory_levels.h"
#include "tlb/tlb_grid.h"
#include "tlb/tlb_run.h"
#include "units.h"

namespace {

// The default map: from below the first cache level of any current processor to main
// memory, the sizes of the machine's levels (sizes_in_levels()), and the chain counts that show a
// curve's shape at a fraction of the cost of all of them, up to where a core of today stops
// gaining (docs/performance.md, run 28).
constexpr std::uint64_t DEFAULT_SMALLEST = 16 * KIB;
constexpr std::uint64_t DEFAULT_LARGEST = 1 * GIB;
const char* const MAP_CHAINS = "1-4,6,8,12,16,24,32,48,64,96,128";
const char* const CURVE_CHAINS = "1-64,72,80,88,96,112,128";
// The quick map: its chain counts, to past where a core of today stops gaining, the samples of
// each cell and the rounds' budget, so that the whole run, set-up included, takes about half a
// minute (docs/performance.md, run 28).
const char* const QUICK_CHAINS = "1,2,4,8,12,16,24,32,48,64,96,128";
// Its size in the last cache level, a quarter in: other CPUs share that level, and near half of
// it a cell can hold two states (docs/performance.md, run 28).
constexpr double QUICK_LAST_LEVEL_DEPTH = 0.25;
constexpr std::size_t QUICK_SAMPLES = 45;
constexpr double QUICK_TIME_BUDGET_S = 20;
// The TLB map's walks in flight: every count up to 16, where page walkers run out, then sparser.
const char* const TLB_CHAINS = "1-12,14,16,20,24,32,48,64";
// The default sizes stop where their buffers would pass this share of the memory available
// at the start; a size asked for may take all of it.
constexpr double MEMORY_SHARE = 0.5;
// A loaded map's size in main memory: this many times the replay's depth, and this large at
// the least, far beyond any cache the replay believes.
constexpr std::uint64_t MEMORY_DEPTHS = 8;
constexpr std::uint64_t LEAST_MEMORY_SIZE = 256 * MIB;

// The options' values as given, for what is read from them after parsing.
struct GivenOptions {
    std::string sizes;
    std::string pages = "both";
    std::string kernel = "chase";
    std::string chains;
    double sample_ms = DEFAULT_SAMPLE_S * 1000;
    int cpu = -1;
    bool cpu_given = false;
    std::string cpus;
    std::string load;
    std::string load_cpus;
    int node = ANY_NODE;
    bool node_given = false;
    bool no_history = false;
    std::string vector_form;
    std::string writes = "all";
    std::uint64_t tlb_pages = 0;
};

// An option refused: which, why, and the exit status (exit_status.h). No option: accepted.
struct Refusal {
    const char* option = nullptr;
    std::string why;
    int exit_status = EXIT_BAD_OPTION;
};

void describe_program(CLI::App& app)
{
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
        "  mlp-map --quick                           one size a level, within half a minute\n"
        "  mlp-map --load read                       one size in each level, at seven loads\n"
        "  mlp-map --size 256M --chains 1-32 --pages both --csv -   one curve as CSV\n"
        "  mlp-map --tlb --json tlb.json             the TLB map alone, about a minute");
}

// What is measured: the cells and their timed runs.
void add_cell_options(CLI::App& app, Settings& settings, GivenOptions& given)
{
    app.add_option("--size", given.sizes,
                   "Buffer sizes: 32K,8M,1G; a range 16K-1G is every power of two and 1.5 times "
                   "it. Default: 16K-1G, bounded by free memory; with --load, one size in each "
                   "cache level and one in main memory");
    app.add_option("--pages", given.pages,
                   "4k, 2m or both, in either case. Default: both where 2 MiB pages can be had, "
                   "else 4k");
    app.add_option("--kernel", given.kernel,
                   "chase (every line, pure load-to-use), bytes (the byte chains of mlp8 and "
                   "mlp256; power-of-two sizes only) or both. Default: chase");
    app.add_option("--chains", given.chains,
                   "Chain counts from 1 to 128 (64 for the bytes kernel), such as 1-16,24,32,64. "
                   "Default: 1-64,72,80,88,96,112,128 for one size, "
                   "1-4,6,8,12,16,24,32,48,64,96,128 for several");
    app.add_option("--steps", settings.steps,
                   "Steps per chain for every cell, in place of the calibration of each cell "
                   "to timed runs of about --sample-ms");
    app.add_option("--sample-ms", given.sample_ms,
                   "Milliseconds a calibrated timed run takes. Default: 1");
    app.add_option("--samples", settings.samples,
                   "Samples of every cell: each is visited until it is confirmed and has N, then "
                   "no more. Default: 60 at least, for 45 s at least")
        ->option_text("N")
        ->check(CLI::Range(std::size_t{CONFIRM_SAMPLES}, std::size_t{100000}));
    app.add_option("--time-budget", settings.time_budget_s,
                   "Seconds the rounds may take before unconfirmed cells are given up "
                   "(setup not counted). Default: 45 + 0.1 per cell, at most 120; with --load, "
                   "0.2 per cell, at most 180; with --tlb, 50");
    app.add_option("--seed", settings.seed,
                   "Seed of the chase cycle and the round order. Default: 1");
    app.add_option("--vector", given.vector_form,
                   "The loads and stores of the streaming reads and writes: avx512, avx2, sse2 "
                   "(x86-64), sve, neon (64-bit ARM) or plain. Default: the widest this "
                   "processor and system run")
        ->option_text("FORM");
    app.add_option("--writes", given.writes,
                   "The write ceilings of every chase buffer: streaming (plain stores), "
                   "non-temporal, lines (one store a line in the chase cycle's order), all or "
                   "none. Default: all")
        ->option_text("LIST");
}

// The TLB map in place of the caches' map.
void add_tlb_options(CLI::App& app, Settings& settings, GivenOptions& given)
{
    app.add_flag("--tlb", settings.tlb,
                 "Map the TLBs alone: how many pages each level holds, what a page walk costs "
                 "and how many walks overlap, from chains touching one line a page beside "
                 "chains packed on few pages");
    app.add_option("--tlb-pages", given.tlb_pages,
                   "The most pages the TLB map touches of each page size, 8 to 262144 (131072 "
                   "of 2 MiB). Default: four times the most entries the processor reports, 1 GiB "
                   "of pages at the least, within half the memory available")
        ->option_text("N");
}

// Where it is measured: the CPUs that measure and those that load, and the memory node.
void add_cpu_options(CLI::App& app, GivenOptions& given)
{
    app.add_option("--cpu", given.cpu, "Logical CPU to run on. Default: the one it starts on");
    app.add_option("--node", given.node,
                   "Memory node (NUMA) of the buffers. Default: the measuring CPU's own, on a "
                   "machine of more than one")
        ->option_text("N");
    app.add_option("--cpus", given.cpus,
                   "Measure on all these CPUs together, such as 0,1 or 0-3: each its own "
                   "buffers, every sample started at once; the outputs add the machine's total")
        ->option_text("LIST");
    app.add_option("--load", given.load,
                   "A background load on the other CPUs while the cells are measured: read, "
                   "write or copy, then :DELAYS, a list of spin iterations after each line "
                   "(0 is full speed). Each cell is measured at no load and at every delay. "
                   "Default delays: 0,30,100,300,1000,3000")
        ->option_text("KIND[:DELAYS]");
    app.add_option("--load-cpus", given.load_cpus,
                   "The CPUs that carry the load. Default: those the process may run on but "
                   "the measuring one and its SMT siblings")
        ->option_text("LIST");
}

// What is written: the documents and the history.
void add_output_options(CLI::App& app, Settings& settings, GivenOptions& given)
{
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
    app.add_flag("--no-history", given.no_history, "Neither read nor keep earlier runs' figures");
    app.add_flag("--quick", settings.quick,
                 "The quick map, within half a minute: one size in each cache level and one in "
                 "main memory, both page sizes, chain counts 1 to 128 and every ceiling, " +
                     std::to_string(QUICK_SAMPLES) + " samples a cell");
    app.add_flag("--dry-run", settings.dry_run,
                 "Print the buffers and cells, the memory they hold at once and the time the "
                 "rounds may take, and measure nothing");
}

Refusal read_pages_and_kernels(const CLI::App& app, Settings& settings, GivenOptions& given,
                               const std::string& large_page_reason)
{
    const std::string pages = lower_case(given.pages);
    if (pages == "4k")
        settings.pages = {PageSize::small};
    else if (pages == "2m")
        settings.pages = {PageSize::large};
    else if (pages == "both")
        settings.pages = {PageSize::small, PageSize::large};
    else
        return {"--pages", "'" + pages + "' is not 4k, 2m or both"};
    settings.pages_asked = app.count("--pages") > 0;
    if (!large_page_reason.empty()) {
        // Not a bad option but what this system lacks, as with a size that cannot be had.
        if (settings.pages_asked && pages != "4k") {
            return {"--pages", "2 MiB pages cannot be had: " + large_page_reason,
                    EXIT_FAILURE_DURING_RUN};
        }
        settings.pages = {PageSize::small};
    }
    if (given.kernel == "chase")
        settings.kernels = {Kernel::chase};
    else if (given.kernel == "bytes")
        settings.kernels = {Kernel::bytes};
    else if (given.kernel == "both")
        settings.kernels = {Kernel::chase, Kernel::bytes};
    else
        return {"--kernel", "'" + given.kernel + "' is not chase, bytes or both"};
    return {};
}

// The CPUs, and the memory that the load's buffers leave the run's own.
Refusal read_cpus_and_load(Settings& settings, const GivenOptions& given, const SystemFacts& system)
{
    const CpuOptions cpu_options{given.cpu_given ? std::optional<int>(given.cpu) : std::nullopt,
                                 given.cpus, given.load, given.load_cpus};
    const char* option = "";
    const std::string error = choose_cpus(settings, cpu_options, system, option);
    if (!error.empty())
        return {option, error};
    const std::uint64_t load_bytes = settings.load_buffer_bytes * settings.load_cpus.size();
    settings.available_bytes = system.available_bytes;
    if (load_bytes > 0 && system.available_bytes > 0) {
        if (load_bytes >= system.available_bytes) {
            return {"--load",
                    "its buffers take " + size_text(load_bytes) + "; only " +
                        size_text(system.available_bytes) + " of memory is available",
                    EXIT_FAILURE_DURING_RUN};
        }
        settings.available_bytes -= load_bytes;
    }
    return {};
}

// --node: a node the system names, or 0 where it names none.
Refusal read_node(Settings& settings, const GivenOptions& given, const SystemFacts& system)
{
    if (!given.node_given)
        return {};
    if (given.node < 0)
        return {"--node", "a node is numbered from 0, not " + std::to_string(given.node)};
    std::vector<std::uint32_t> numbers;
    for (const MemoryNode& node : system.nodes)
        numbers.push_back(static_cast<std::uint32_t>(node.node));
    if (numbers.empty())
        numbers.push_back(0);
    if (std::find(numbers.begin(), numbers.end(), static_cast<std::uint32_t>(given.node)) ==
        numbers.end()) {
        return {"--node", "node " + std::to_string(given.node) + " does not exist: " +
                              (numbers.size() == 1 ? "this machine has one memory node, "
                                                   : "this machine's memory nodes are ") +
                              chain_ranges(numbers)};
    }
    settings.node = given.node;
    return {};
}

Refusal read_outputs(const CLI::App& app, Settings& settings, const GivenOptions& given)
{
    if (settings.json_path == STANDARD_OUTPUT && settings.csv_path == STANDARD_OUTPUT)
        return {"--csv", "standard output holds the JSON document already"};
    settings.history_asked = app.count("--history") > 0;
    if (given.no_history && settings.history_asked)
        return {"--no-history", "cannot go with --history"};
    if (given.no_history)
        settings.history_path.clear();
    else if (!settings.history_asked)
        settings.history_path = default_history_path();
    // One file, one output: a second would write over the first, or over the history.
    const std::pair<const char*, const std::string*> outputs[] = {
        {"--history", &settings.history_path},
        {"--json", &settings.json_path},
        {"--csv", &settings.csv_path}};
    for (std::size_t later = 1; later < std::size(outputs); ++later) {
        const std::string& path = *outputs[later].second;
        if (path.empty() || path == STANDARD_OUTPUT)
            continue;
        for (std::size_t earlier = 0; earlier < later; ++earlier) {
            const std::string& other = *outputs[earlier].second;
            if (other.empty() || !same_file(path, other))
                continue;
            const std::string holder = earlier > 0
                                           ? std::string("the file of ") + outputs[earlier].first
                                       : settings.history_asked ? "the file of --history"
                                                                : "the default history's file";
            return {outputs[later].first, "'" + path + "' is " + holder + " already: " +
                                              (earlier > 0 ? "each output needs a file of its own"
                                                           : "the history is never written over")};
        }
    }
    return {};
}

Refusal read_run_lengths(const CLI::App& app, Settings& settings, const GivenOptions& given)
{
    const bool steps_given = app.count("--steps") > 0;
    const bool sample_ms_given = app.count("--sample-ms") > 0;
    if (steps_given && settings.steps == 0)
        return {"--steps", "a chain takes at least one step"};
    if (sample_ms_given && !(given.sample_ms >= 0.01 && given.sample_ms <= 10000))
        return {"--sample-ms", "a timed run takes from 0.01 to 10000 ms"};
    if (sample_ms_given && steps_given)
        return {"--sample-ms", "cannot go with --steps"};
    settings.sample_s = given.sample_ms / 1000;
    if (app.count("--time-budget") > 0 && !(settings.time_budget_s > 0))
        return {"--time-budget", "the budget must be more than 0 seconds"};
    return {};
}

// --vector: a form the machine runs, by default its widest; --writes.
Refusal read_ceilings(Settings& settings, const GivenOptions& given, const SystemFacts& system)
{
    const std::vector<VectorForm>& forms = system.vector_forms;
    settings.widest_vector_form = forms.empty() ? VectorForm::plain : forms.back();
    settings.vector_form = settings.widest_vector_form;
    if (!given.vector_form.empty()) {
        VectorForm asked = VectorForm::plain;
        if (!parse_vector_form(lower_case(given.vector_form), asked))
            return {"--vector",
                    "'" + given.vector_form + "' is not avx512, avx2, sse2, sve, neon or plain"};
        if (std::find(forms.begin(), forms.end(), asked) == forms.end()) {
            std::string runnable;
            for (VectorForm form : forms)
                runnable += (runnable.empty() ? "" : ", ") + std::string(vector_form_name(form));
            return {"--vector", std::string(vector_form_name(asked)) +
                                    " is not run here: this processor and system run " + runnable};
        }
        settings.vector_form = asked;
    }
    std::string error;
    settings.write_walks = parse_writes(given.writes, error);
    if (!error.empty())
        return {"--writes", error};
    // C++ has no non-temporal store of its own: the plain form writes only through the caches.
    if (settings.vector_form == VectorForm::plain) {
        const auto nontemporal = std::find(settings.write_walks.begin(), settings.write_walks.end(),
                                           Walk::nontemporal_writes);
        if (nontemporal != settings.write_walks.end() && given.writes != "all")
            return {"--writes", "non-temporal writes need a vector form, not plain"};
        if (nontemporal != settings.write_walks.end())
            settings.write_walks.erase(nontemporal);
    }
    return {};
}

// The default sizes, without the largest where all the buffers would not fit.
std::vector<std::uint64_t> default_sizes(const Settings& settings, const SystemFacts& system)
{
    const std::vector<CacheLevel> caches = caches_of(system, settings.cpus.front());
    std::vector<std::uint64_t> sizes =
        settings.load_delays.empty() && !settings.quick
            ? sizes_in_levels(caches, size_series(DEFAULT_SMALLEST, DEFAULT_LARGEST))
            : sizes_in_each_level(caches, settings.quick ? QUICK_LAST_LEVEL_DEPTH : 0.5);
    const double buffers_per_size =
        static_cast<double>(settings.pages.size() * settings.kernels.size() * settings.cpus.size());
    const double memory_limit = static_cast<double>(settings.available_bytes) * MEMORY_SHARE;
    double total = 0;
    for (std::uint64_t size : sizes)
        total += static_cast<double>(size) * buffers_per_size;
    while (settings.available_bytes > 0 && sizes.size() > 1 && total > memory_limit) {
        total -= static_cast<double>(sizes.back()) * buffers_per_size;
        sizes.pop_back();
    }
    return sizes;
}

Refusal read_sizes_and_chains(Settings& settings, const GivenOptions& given,
                              const SystemFacts& system)
{
    std::string error;
    settings.sizes =
        given.sizes.empty() ? default_sizes(settings, system) : parse_sizes(given.sizes, error);
    if (!error.empty())
        return {"--size", error};
    if (settings.kernels == std::vector<Kernel>{Kernel::bytes}) {
        for (std::uint64_t size : settings.sizes) {
            if (!bytes_kernel_fits(size))
                return {"--size",
                        "the bytes kernel takes powers of two up to 4G, not " + size_text(size)};
        }
    }
    const std::string chains = !given.chains.empty()        ? given.chains
                               : settings.quick             ? QUICK_CHAINS
                               : settings.sizes.size() == 1 ? CURVE_CHAINS
                                                            : MAP_CHAINS;
    settings.chains = parse_chains(chains, error);
    if (!error.empty())
        return {"--chains", error};
    const bool bytes_only = settings.kernels == std::vector<Kernel>{Kernel::bytes};
    if (bytes_only && !given.chains.empty() && settings.chains.back() > MAX_CHAINS) {
        return {"--chains", "the bytes kernel takes 1 to " + std::to_string(MAX_CHAINS) +
                                " chains, not " + std::to_string(settings.chains.back())};
    }
    // K chains on fewer than K lines would read the same lines side by side: the default counts
    // stop at the smallest size's lines, and at the bytes kernel's most.
    const std::uint64_t fewest_lines = settings.sizes.front() / LINE_BYTES;
    if (given.chains.empty()) {
        const std::uint64_t most =
            bytes_only ? std::min<std::uint64_t>(fewest_lines, MAX_CHAINS) : fewest_lines;
        while (settings.chains.size() > 1 && settings.chains.back() > most)
            settings.chains.pop_back();
    }
    if (settings.chains.back() > fewest_lines) {
        const std::string k = std::to_string(settings.chains.back());
        return {"--chains", k + " chains need " + k + " lines of 64 bytes; " +
                                size_text(settings.sizes.front()) + " holds " +
                                std::to_string(fewest_lines)};
    }
    return {};
}

// --quick: none of the options that choose its sizes or add to them; its samples and budget
// unless given.
Refusal read_quick(const CLI::App& app, Settings& settings, const GivenOptions& given)
{
    for (const char* option : {"--size", "--tlb", "--tlb-pages", "--load", "--load-cpus"}) {
        if (app.count(option) > 0)
            return {option, "cannot go with --quick"};
    }
    if (given.kernel == "bytes")
        return {"--kernel",
                "bytes alone cannot go with --quick, whose sizes are not all powers of two "
                "(--kernel both measures it at those that are)"};
    if (app.count("--samples") == 0)
        settings.samples = QUICK_SAMPLES;
    if (app.count("--time-budget") == 0)
        settings.time_budget_s = QUICK_TIME_BUDGET_S;
    return {};
}

// --tlb: its pages and chain counts, and none of the options that only the caches' map takes.
Refusal read_tlb(const CLI::App& app, Settings& settings, const GivenOptions& given)
{
    for (const char* option : {"--size", "--kernel", "--cpus", "--load", "--load-cpus", "--writes",
                               "--vector", "--history"}) {
        if (app.count(option) > 0)
            return {option, "cannot go with --tlb"};
    }
    if (app.count("--tlb-pages") > 0 &&
        (given.tlb_pages < FIRST_TLB_PAGES || given.tlb_pages > MOST_TLB_PAGES)) {
        return {"--tlb-pages", "the TLB map touches from " + std::to_string(FIRST_TLB_PAGES) +
                                   " to " + std::to_string(MOST_TLB_PAGES) + " pages, not " +
                                   std::to_string(given.tlb_pages)};
    }
    settings.tlb_most_pages = given.tlb_pages;
    // Its own runs are not the caches' map's cells: no history.
    settings.history_path.clear();
    std::string error;
    settings.chains = parse_chains(given.chains.empty() ? TLB_CHAINS : given.chains, error);
    if (!error.empty())
        return {"--chains", error};
    return {};
}

}  // namespace

std::vector<std::uint64_t> sizes_in_each_level(const std::vector<CacheLevel>& caches,
                                               double last_level_depth)
{
    const std::vector<MemoryLevel> levels = memory_levels(caches);
    std::vector<std::uint64_t> sizes;
    for (std::size_t index = 0; index < levels.size(); ++index) {
        const MemoryLevel& level = levels[index];
        if (level.name == "memory")
            continue;
        // Halfway in (the last cache level last_level_depth in), or as far in as the level goes
        // where that would lie in the one before.
        const bool last = index + 1 < levels.size() && levels[index + 1].name == "memory";
        const double depth = last ? last_level_depth : 0.5;
        std::uint64_t size = static_cast<std::uint64_t>(depth * static_cast<double>(level.bytes)) /
                             LINE_BYTES * LINE_BYTES;
        if (level_of_size(levels, size) != level.name) {
            const auto filled =
                static_cast<std::uint64_t>(LEVEL_FILL * static_cast<double>(level.bytes));
            size = filled / LINE_BYTES * LINE_BYTES;
        }
        if (level_of_size(levels, size) == level.name)
            sizes.push_back(size);
    }
    sizes.push_back(std::max(LEAST_MEMORY_SIZE, MEMORY_DEPTHS * deepest_replay_bytes(caches)));
    return sizes;
}

CommandLine parse_command_line(int argc, const char* const* argv, const SystemFacts& system)
{
    CommandLine line;
    Settings& settings = line.settings;
    GivenOptions given;
    CLI::App app{
        "mlp-map: memory-level parallelism and latency across the memory hierarchy.\n"
        "Times 1 to 128 interleaved chains of dependent reads for each buffer size, page size and\n"
        "kernel: short runs of the steady state of a walk, visited in a fresh random order every\n"
        "round, until every cell's median is repeated by three rounds or the time budget runs out.",
        "mlp-map"};
    describe_program(app);
    add_cell_options(app, settings, given);
    add_tlb_options(app, settings, given);
    add_cpu_options(app, given);
    add_output_options(app, settings, given);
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
    given.cpu_given = app.count("--cpu") > 0;
    given.node_given = app.count("--node") > 0;

    Refusal refusal = settings.quick ? read_quick(app, settings, given) : Refusal{};
    if (refusal.option == nullptr)
        refusal = read_pages_and_kernels(app, settings, given, system.large_page_reason);
    if (refusal.option == nullptr)
        refusal = read_cpus_and_load(settings, given, system);
    if (refusal.option == nullptr)
        refusal = read_node(settings, given, system);
    if (refusal.option == nullptr)
        refusal = read_outputs(app, settings, given);
    if (refusal.option == nullptr)
        refusal = read_run_lengths(app, settings, given);
    if (refusal.option == nullptr && !settings.tlb && app.count("--tlb-pages") > 0)
        refusal = {"--tlb-pages", "goes with --tlb only"};
    if (refusal.option == nullptr)
        refusal = settings.tlb ? read_tlb(app, settings, given)
                               : read_sizes_and_chains(settings, given, system);
    if (refusal.option == nullptr)
        refusal = read_ceilings(settings, given, system);
    if (refusal.option != nullptr) {
        line.exit_status = refusal.exit_status;
        line.message = std::string("mlp-map: ") + refusal.option + ": " + refusal.why;
        return line;
    }
    if (settings.time_budget_s == 0 && settings.tlb) {
        settings.time_budget_s = TLB_TIME_BUDGET_S;
    } else if (settings.time_budget_s == 0) {
        // The CPUs of --cpus measure a cell together: one visit for all of them.
        settings.time_budget_s = default_time_budget(
            plan_buffers(settings).size() * settings.chains.size(), load_levels(settings));
    }
    return line;
}
