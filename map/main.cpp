// mlp-map: reads in flight and latency across the memory hierarchy, for chosen buffer sizes,
// page sizes, kernels and chain counts, on a schedule made for shared machines.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "buffers.h"
#include "context.h"
#include "history.h"
#include "options.h"
#include "output.h"
#include "progress.h"
#include "schedule.h"
#include "system.h"

namespace {

constexpr int EXIT_BAD_OPTION = 2;
constexpr int EXIT_FAILURE_DURING_RUN = 1;

// The notes that tell a reader what the run measured in place of what was asked.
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

// Writes the files asked for; returns false when one could not be written.
bool write_outputs(const MapRun& run)
{
    bool written = true;
    const struct {
        const char* option;
        const std::string& path;
        std::string (*format)(const MapRun&);
    } outputs[] = {{"--json", run.settings.json_path, run_json},
                   {"--csv", run.settings.csv_path, run_csv}};
    for (const auto& output : outputs) {
        if (output.path.empty())
            continue;
        if (output.path == STANDARD_OUTPUT) {
            const std::string text = output.format(run);
            if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() ||
                std::fflush(stdout) != 0) {
                std::fprintf(stderr, "mlp-map: %s: cannot write to standard output\n",
                             output.option);
                written = false;
            }
            continue;
        }
        const std::string error = write_whole_file(output.path, output.format(run));
        if (!error.empty()) {
            std::fprintf(stderr, "mlp-map: %s: cannot write '%s': %s\n", output.option,
                         output.path.c_str(), error.c_str());
            written = false;
        }
    }
    return written;
}

// Reads the history before anything is measured. One asked for with --history that cannot be
// used is a bad option; the default one is then left out with a note. False: end the run.
bool open_history(Settings& settings, std::vector<BestTime>& bests)
{
    const std::string& path = settings.history_path;
    if (path.empty())
        return true;
    if (!settings.history_asked) {
        std::error_code ignored;  // check_writable says why when the folder is missing
        std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
    }
    std::string error = check_writable(path);
    if (error.empty())
        read_history(path, bests, error);
    if (error.empty())
        return true;
    if (settings.history_asked) {
        std::fprintf(stderr, "mlp-map: --history: cannot use '%s': %s\n", path.c_str(),
                     error.c_str());
        return false;
    }
    std::fprintf(stderr, "mlp-map: no history kept: '%s': %s\n", path.c_str(), error.c_str());
    settings.history_path.clear();
    return true;
}

// Adds the run's confirmed bests to the history, over what the file holds now: another run
// may have written it since this one started.
void keep_history(const MapRun& run)
{
    const std::string& path = run.settings.history_path;
    std::vector<BestTime> bests;
    std::string error;
    if (read_history(path, bests, error)) {
        record_bests(bests, run);
        error = write_whole_file(path, history_json(bests));
    }
    if (!error.empty())
        std::fprintf(stderr, "mlp-map: history '%s' not updated: %s\n", path.c_str(),
                     error.c_str());
}

void print_history_line(std::FILE* out, const MapRun& run)
{
    if (run.settings.history_path.empty())
        return;
    int known = 0;
    int slower = 0;
    int fewest_runs = 0;
    int most_runs = 0;
    for (const Cell& cell : run.cells) {
        if (cell.reference_runs == 0)
            continue;
        fewest_runs = known == 0 ? cell.reference_runs : std::min(fewest_runs, cell.reference_runs);
        most_runs = std::max(most_runs, cell.reference_runs);
        ++known;
        slower += slower_than_history(cell);
    }
    std::string behind;
    if (known > 0) {
        behind = " by " + std::to_string(fewest_runs);
        if (most_runs != fewest_runs)
            behind += " to " + std::to_string(most_runs);
        behind += most_runs == 1 ? " earlier run" : " earlier runs";
    }
    std::fprintf(out,
                 "history %s: %d of %zu cells measured before on this machine%s, %d of them more "
                 "than %.0f %% slower now\n",
                 run.settings.history_path.c_str(), known, run.cells.size(), behind.c_str(), slower,
                 HISTORY_TOLERANCE * 100);
}

// What a run with these settings would do: its buffers and cells, the memory they hold at
// once (a chase buffer's cycle order included), and the most its rounds may take.
void print_plan(std::FILE* out, const Settings& settings)
{
    std::size_t buffers = 0;
    std::uint64_t memory = 0;
    for (std::uint64_t size : settings.sizes) {
        for (Kernel kernel : settings.kernels) {
            if (kernel == Kernel::bytes && !bytes_kernel_fits(size))
                continue;
            for (PageSize pages : settings.pages) {
                std::fprintf(out, "%10s %s kernel, %s pages, K = %s\n", size_text(size).c_str(),
                             kernel_name(kernel), pages == PageSize::large ? "2 MiB" : "4 KiB",
                             chain_ranges(settings.chains).c_str());
                ++buffers;
                memory += buffer_footprint(size, kernel);
            }
        }
    }
    const std::size_t cells = buffers * settings.chains.size();
    const double budget =
        settings.time_budget_s > 0 ? settings.time_budget_s : default_time_budget(cells);
    std::fprintf(out,
                 "%zu buffers, %zu cells; %s held at once; the rounds take at most %.0f s, "
                 "after the setup (allocation, contents and calibration)\n",
                 buffers, cells, size_text(memory).c_str(), budget);
}

}  // namespace

int main(int argc, char** argv)
{
    catch_interrupt();
    const std::string large_page_reason = large_pages_unavailable_reason();
    const CommandLine line = parse_command_line(argc, argv, available_memory(), large_page_reason);
    if (!line.message.empty()) {
        std::fprintf(line.exit_status == 0 ? stdout : stderr, "%s\n", line.message.c_str());
        return line.exit_status;
    }
    if (line.settings.dry_run) {
        print_plan(stdout, line.settings);
        return 0;
    }
    MapRun run;
    run.settings = line.settings;
    for (const auto& [option, path] :
         {std::pair{"--json", run.settings.json_path}, std::pair{"--csv", run.settings.csv_path}}) {
        const std::string error =
            path.empty() || path == STANDARD_OUTPUT ? "" : check_writable(path);
        if (!error.empty()) {
            std::fprintf(stderr, "mlp-map: %s: cannot write '%s': %s\n", option, path.c_str(),
                         error.c_str());
            return EXIT_BAD_OPTION;
        }
    }
    std::vector<BestTime> bests;
    if (!open_history(run.settings, bests))
        return EXIT_BAD_OPTION;
    const bool cpu_asked = run.settings.cpu >= 0;
    const int cpu = cpu_asked ? run.settings.cpu : current_cpu();
    const std::string pin_error = pin_to_cpu(cpu);
    if (!pin_error.empty()) {
        std::fprintf(stderr, "mlp-map: --cpu: cannot run on CPU %d: %s\n", cpu, pin_error.c_str());
        if (cpu_asked)
            return EXIT_BAD_OPTION;
    }

    run.context = read_context(pin_error.empty() ? cpu : -1);
    run.first_level_bytes = first_level_bytes(run.context.caches);
    run.replay_bytes = deepest_replay_bytes(run.context.caches);
    run.context.load_before = read_load(cpu);
    std::string failure;
    using Clock = std::chrono::steady_clock;
    const Clock::time_point setup_start = Clock::now();
    const bool set_up = set_up_buffers(run, failure);
    const Clock::time_point rounds_start = Clock::now();
    if (!failure.empty())
        std::fprintf(stderr, "mlp-map: %s\n", failure.c_str());
    note_substitutions(run, run.settings.pages_asked ? "" : large_page_reason);
    look_up_references(run, bests);
    if (run.settings.time_budget_s == 0) {
        run.settings.time_budget_s = default_time_budget(run.cells.size());
    }
    if (run.cells.empty() && !failure.empty()) {
        // Not one buffer could be had: nothing to measure, nothing to write.
        release_buffers(run);
        return EXIT_FAILURE_DURING_RUN;
    }
    if (set_up || !failure.empty())
        run_rounds(run, show_progress);
    end_progress();
    run.setup_s = std::chrono::duration<double>(rounds_start - setup_start).count();
    run.rounds_s = std::chrono::duration<double>(Clock::now() - rounds_start).count();
    if (!failure.empty())
        run.stopped_by = "allocation failure";
    if (interrupted())
        run.stopped_by = "interrupt";
    run.context.load_after = read_load(cpu);

    // With a document on standard output, the table goes to standard error.
    std::FILE* table =
        run.settings.json_path == STANDARD_OUTPUT || run.settings.csv_path == STANDARD_OUTPUT
            ? stderr
            : stdout;
    print_tables(table, run);
    std::fprintf(
        table, "\nsetup %.1f s, %d rounds in %.1f s (%.0f %% of it in timed runs), stopped by %s\n",
        run.setup_s, run.rounds, run.rounds_s, std::max(0.0, timed_share(run)) * 100,
        run.stopped_by.c_str());
    print_history_line(table, run);
    if (!is_complete(run))
        std::fprintf(table, "\nincomplete: stopped by %s\n", run.stopped_by.c_str());
    const bool written = write_outputs(run);
    if (!run.settings.history_path.empty())
        keep_history(run);
    release_buffers(run);
    if (run.stopped_by == "interrupt")
        return interrupt_exit_status();
    return written && failure.empty() ? 0 : EXIT_FAILURE_DURING_RUN;
}
