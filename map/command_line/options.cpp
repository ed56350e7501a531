#include "command_line/options.h"

#include <CLI/CLI.hpp>

#include <string>

#include "command_line/exit_status.h"
#include "command_line/given_options.h"
#include "command_line/map_shape.h"
#include "command_line/option_checks.h"
#include "samples/statistics.h"

namespace {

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
        "  mlp-map --tlb --json tlb.json             the TLB map alone, about a minute\n"
        "  mlp-map --machine --json machine.json     the whole machine, within three minutes");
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

// The TLB map or the whole machine's in place of the caches' map.
void add_map_kind_options(CLI::App& app, Settings& settings, GivenOptions& given)
{
    app.add_flag("--tlb", settings.tlb,
                 "Map the TLBs alone: how many pages each level holds, what a page walk costs "
                 "and how many walks overlap, from chains touching one line a page beside "
                 "chains packed on few pages");
    app.add_flag("--machine", settings.machine,
                 "Map the whole machine alone, on every CPU this process may run on (or those "
                 "of --cpus), within three minutes on a machine of 16: the streaming and the "
                 "chains on 1, 2, 4 ... all CPUs together, one CPU's latency while the others "
                 "load the memory with reads, 3:1, 2:1 and 1:1 mixes and writes, up to "
                 "saturation, and the time to hand a line between each two CPUs");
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

}  // namespace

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
    add_map_kind_options(app, settings, given);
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
    for (const CLI::Option* option : app.get_options()) {
        if (option->count() > 0)
            given.named.push_back(option->get_name());
    }
    const Refusal refusal = read_options(settings, given, system);
    if (is_refused(refusal)) {
        line.exit_status = refusal.exit_status;
        line.message = std::string("mlp-map: ") + refusal.option + ": " + refusal.why;
    }
    return line;
}
