// mlp-map: reads in flight and latency across the memory hierarchy, for chosen buffer sizes,
// page sizes, kernels and chain counts, on a schedule made for shared machines.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "command_line/exit_status.h"
#include "command_line/machine_options.h"
#include "command_line/options.h"
#include "files/files.h"
#include "machine/machine_runner.h"
#include "reports/console_table.h"
#include "reports/csv_report.h"
#include "reports/json_report.h"
#include "reports/machine_plan.h"
#include "reports/machine_table.h"
#include "reports/plan.h"
#include "reports/progress.h"
#include "reports/tlb_table.h"
#include "run/buffers.h"
#include "run/load.h"
#include "run/schedule.h"
#include "system/context.h"
#include "system/memory_levels.h"
#include "system/reported_tlbs.h"
#include "system/system.h"
#include "tlb/tlb_run.h"
#include "tlb/tlb_setup.h"
#include "verdict/history.h"
#include "verdict/run_summary.h"

namespace {

// Checks before anything is measured that the documents asked for can be written.
bool outputs_writable(const Settings& settings)
{
    for (const auto& [option, path] :
         {std::pair{"--json", settings.json_path}, std::pair{"--csv", settings.csv_path}}) {
        const std::string error =
            path.empty() || path == STANDARD_OUTPUT ? "" : check_writable(path);
        if (!error.empty()) {
            std::fprintf(stderr, "mlp-map: %s: cannot write '%s': %s\n", option, path.c_str(),
                         error.c_str());
            return false;
        }
    }
    return true;
}

// With a document on standard output, the table goes to standard error.
std::FILE* table_stream(const Settings& settings)
{
    return settings.json_path == STANDARD_OUTPUT || settings.csv_path == STANDARD_OUTPUT ? stderr
                                                                                         : stdout;
}

// Writes the documents asked for; false when one could not be written.
bool write_documents(const MapRun& run, const RunSummary& summary)
{
    bool written = true;
    if (!run.settings.json_path.empty())
        written &= write_document("--json", run.settings.json_path, run_json(run, summary));
    if (!run.settings.csv_path.empty())
        written &= write_document("--csv", run.settings.csv_path, run_csv(run, summary));
    return written;
}

// Sets up the buffers, runs the rounds and writes what they measured; the load, when there is
// one, runs at its first level (none) from before the setup to the end.
int measure(MapRun& run, const std::vector<CellHistory>& history,
            const std::string& large_page_reason, int cpu)
{
    std::string failure;
    using Clock = std::chrono::steady_clock;
    const Clock::time_point setup_start = Clock::now();
    const SetUpEnd set_up = set_up_buffers(run, failure);
    const Clock::time_point rounds_start = Clock::now();
    if (!failure.empty())
        std::fprintf(stderr, "mlp-map: %s\n", failure.c_str());
    note_substitutions(run, run.settings.pages_asked ? "" : large_page_reason);
    look_up_references(run, history);
    if (run.cells.empty() && !failure.empty())
        return EXIT_FAILURE_DURING_RUN;  // not one buffer could be had: nothing to write
    bool cpus_unavailable = false;
    if (set_up == SetUpEnd::all || !failure.empty()) {
        const std::string crew_failure = run_rounds(run, show_progress);
        cpus_unavailable = !crew_failure.empty();
        if (cpus_unavailable)
            std::fprintf(stderr, "mlp-map: %s\n", crew_failure.c_str());
    }
    end_progress();
    run.setup_s = std::chrono::duration<double>(rounds_start - setup_start).count();
    run.rounds_s = std::chrono::duration<double>(Clock::now() - rounds_start).count();
    if (set_up == SetUpEnd::memory_unavailable)
        run.stopped_by = StopReason::allocation_failure;
    else if (set_up == SetUpEnd::cpu_unavailable || cpus_unavailable)
        run.stopped_by = StopReason::cpus_unavailable;
    if (interrupted())
        run.stopped_by = StopReason::interrupt;
    run.context.load_after = read_load(cpu);

    const RunSummary summary = summarise_run(run);
    std::FILE* table = table_stream(run.settings);
    print_tables(table, run, summary);
    print_run_end(table, run, summary);
    const bool written = write_documents(run, summary);
    keep_history(run);
    if (run.stopped_by == StopReason::interrupt)
        return interrupt_exit_status();
    return written && failure.empty() && !cpus_unavailable ? EXIT_DONE : EXIT_FAILURE_DURING_RUN;
}

// The whole machine's map alone: its phases, its tables and documents.
int measure_machine(MapRun& run, int cpu)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    const std::string failure = run_machine(run, [](const std::string& phase) {
        std::fprintf(stderr, "mlp-map: %s\n", phase.c_str());
    });
    run.rounds_s = std::chrono::duration<double>(Clock::now() - start).count();
    if (!failure.empty())
        std::fprintf(stderr, "mlp-map: --machine: %s\n", failure.c_str());
    run.context.load_after = read_load(cpu);
    const RunSummary summary = summarise_run(run);
    std::FILE* table = table_stream(run.settings);
    print_machine_tables(table, run.machine, summary.machine_map);
    std::fprintf(table, "\n%.1f s, stopped by %s\n", run.rounds_s,
                 stop_reason_name(run.stopped_by));
    if (!is_complete(run))
        std::fprintf(table, "\nincomplete: stopped by %s\n", stop_reason_name(run.stopped_by));
    const bool written = write_documents(run, summary);
    if (run.stopped_by == StopReason::interrupt)
        return interrupt_exit_status();
    return written && failure.empty() ? EXIT_DONE : EXIT_FAILURE_DURING_RUN;
}

// The TLB map alone: its setup and rounds, its tables and documents.
int measure_tlb(MapRun& run, int cpu)
{
    std::string failure;
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    // The packed chains are the control of the spread chains: the first cache level's
    // figures, which other cells are held against, mean nothing here.
    run.first_level_bytes = 0;
    const SetUpEnd end = run_tlb_map(run, failure, show_progress);
    end_progress();
    run.rounds_s = std::chrono::duration<double>(Clock::now() - start).count() - run.setup_s;
    if (!failure.empty())
        std::fprintf(stderr, "mlp-map: %s\n", failure.c_str());
    if (end == SetUpEnd::memory_unavailable)
        run.stopped_by = StopReason::allocation_failure;
    if (interrupted())
        run.stopped_by = StopReason::interrupt;
    run.context.load_after = read_load(cpu);
    const RunSummary summary = summarise_run(run);
    std::FILE* table = table_stream(run.settings);
    print_tlb_tables(table, run, summary);
    print_run_end(table, run, summary);
    const bool written = write_documents(run, summary);
    release_tlb_map(run);
    if (run.stopped_by == StopReason::interrupt)
        return interrupt_exit_status();
    return written && failure.empty() ? EXIT_DONE : EXIT_FAILURE_DURING_RUN;
}

}  // namespace

int main(int argc, char** argv)
{
    catch_interrupt();
    SystemFacts system;
    system.available_bytes = available_memory();
    system.large_page_reason = large_pages_unavailable_reason();
    system.logical_cpus = describe_processor().logical_cpus;
    system.current_cpu = current_cpu();
    system.usable_cpus = usable_cpus();
    for (int cpu = 0; cpu < system.logical_cpus; ++cpu) {
        system.core_siblings.push_back(core_siblings(cpu));
        system.caches.push_back(reported_caches(cpu));
    }
    system.nodes = memory_nodes();
    system.vector_forms = runnable_vector_forms();
    const CommandLine line = parse_command_line(argc, argv, system);
    if (!line.message.empty()) {
        std::fprintf(line.exit_status == EXIT_DONE ? stdout : stderr, "%s\n", line.message.c_str());
        return line.exit_status;
    }
    if (line.settings.dry_run && line.settings.tlb) {
        // CPUID describes the CPU it runs on: the measuring CPU's TLBs, which on a machine of
        // two kinds of core may not be those of the CPU the program started on.
        static_cast<void>(pin_to_cpu(line.settings.cpus.front()));
        print_tlb_plan(stdout, line.settings, reported_tlbs());
        return EXIT_DONE;
    }
    if (line.settings.dry_run && line.settings.machine) {
        print_machine_plan(stdout, line.settings, machine_memory_bytes(line.settings, system),
                           system.available_bytes);
        return EXIT_DONE;
    }
    if (line.settings.dry_run) {
        print_plan(stdout, line.settings,
                   deepest_replay_bytes(caches_of(system, line.settings.cpus.front())));
        return EXIT_DONE;
    }
    MapRun run;
    run.settings = line.settings;
    std::vector<CellHistory> history;
    if (!outputs_writable(run.settings) || !open_history(run.settings, history))
        return EXIT_BAD_OPTION;
    const int cpu = run.settings.cpus.front();
    const std::string pin_error = pin_to_cpu(cpu);
    if (!pin_error.empty()) {
        std::fprintf(stderr, "mlp-map: --cpu: cannot run on CPU %d: %s\n", cpu, pin_error.c_str());
        if (run.settings.cpus_asked)
            return EXIT_BAD_OPTION;
    }
    run.context = read_context(pin_error.empty() ? cpu : -1);
    run.first_level_bytes = first_level_bytes(run.context.caches);
    run.replay_bytes = deepest_replay_bytes(run.context.caches);
    run.context.load_before = read_load(cpu);

    // Its threads stop and its buffers go when it goes out of scope, on every way out of main.
    Load load;
    const Settings& settings = run.settings;
    if (!settings.load_delays.empty()) {
        const std::string error =
            start_load(load, {settings.load_kind, settings.load_delays, settings.load_cpus,
                              settings.load_buffer_bytes});
        if (!error.empty()) {
            std::fprintf(stderr, "mlp-map: --load: %s\n", error.c_str());
            return EXIT_FAILURE_DURING_RUN;
        }
        run.load = &load;
    }
    if (settings.tlb)
        return measure_tlb(run, cpu);
    if (settings.machine)
        return measure_machine(run, cpu);
    const int status = measure(run, history, system.large_page_reason, cpu);
    release_buffers(run);
    return status;
}
