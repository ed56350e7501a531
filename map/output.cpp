/*
 * Renders a run as a JSON document, as CSV rows and as text tables, and puts finished text on
 * disk. The three renderers leave the run unchanged and take derived figures from the measurement
 * functions, so the formats agree on how a figure is computed. JSON and CSV are built whole in
 * memory, which lets write_whole_file() replace a file in one step. check_writable() uses the same
 * temporary name as that later write, so it tries the same place beforehand.
 */
#include "output.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstring>

#include "context.h"
#include "options.h"
#include "system.h"

#ifndef MLP_VERSION
// Lets a build that defines no version compile; the JSON context then says "unknown".
#define MLP_VERSION "unknown"
#endif

namespace {

using nlohmann::json;

// A figure that could not be had is null in JSON and empty in CSV.
json figure(double value)
{
    // Zero is a real figure and is kept; only negative values mean that there is none.
    return value < 0 ? json(nullptr) : json(value);
}

std::string csv_figure(double value)
{
    if (value < 0)
        return "";
    char text[32];
    // Nine significant digits, so 0.00123456789012 becomes 0.00123456789. The longest such text,
    // with sign and exponent, fits the 32 bytes.
    std::snprintf(text, sizeof text, "%.9g", value);
    return text;
}

json cache_json(const CacheLevel& cache)
{
    // For these cache properties it is 0, not a negative number, that becomes null, so figure()
    // would not do here.
    const auto reported = [](std::uint64_t value) {
        return value == 0 ? json(nullptr) : json(value);
    };
    json entry = {{"level", cache.level},
                  {"type", cache.type},
                  {"size_bytes", reported(cache.size_bytes)},
                  {"line_bytes", reported(cache.line_bytes)},
                  {"shared_by_cpus", reported(cache.shared_by_cpus)},
                  {"source", cache.source}};
    const std::string implausible = implausible_cache(cache);
    // An empty reason means plausible. The note key exists only when there is a reason, so a
    // reader of the document must not count on it.
    entry["plausible"] = implausible.empty();
    if (!implausible.empty())
        entry["note"] = implausible;
    return entry;
}

json load_json(const LoadReading& load)
{
    return {{"load_average_1min", figure(load.load_average_1min)},
            {"steal_seconds", figure(load.steal_seconds)},
            {"total_seconds", figure(load.total_seconds)}};
}

// The share of the pinned CPU's time that the hypervisor gave to others during the run.
double steal_fraction(const Context& context)
{
    const double total = context.load_after.total_seconds - context.load_before.total_seconds;
    // A total that has not grown leaves nothing to divide by, and a negative first steal reading
    // gives no start to subtract. If steal goes from 2 to 3 s while the total goes from 100 to 140
    // s, the share is 1 / 40 = 0.025.
    if (context.load_before.steal_seconds < 0 || total <= 0)
        return -1;
    return (context.load_after.steal_seconds - context.load_before.steal_seconds) / total;
}

json context_json(const Context& context)
{
    // Starts as an array explicitly: a default json value is null, and a run without known caches
    // would then write null in place of [].
    json caches = json::array();
    for (const CacheLevel& cache : context.caches)
        caches.push_back(cache_json(cache));
    return {{"date", context.date},
            {"host_name", context.system.host},
            {"program", "mlp-map"},
            {"version", MLP_VERSION},
            {"compiler", compiler_text()},
            {"os", context.system.name},
            {"os_release", context.system.release},
            {"cpu_model", context.processor.model},
            {"logical_cpus", context.processor.logical_cpus},
            {"pinned_cpu", context.pinned_cpu},
            {"hypervisor", context.processor.hypervisor},
            {"caches", caches},
            {"large_page_setting", context.large_page_setting},
            {"load_before", load_json(context.load_before)},
            {"load_after", load_json(context.load_after)},
            {"steal_fraction", figure(steal_fraction(context))}};
}

}  // namespace

std::string run_json(const MapRun& run)
{
    const Settings& settings = run.settings;
    json buffers = json::array();
    for (const Buffer& buffer : run.buffers) {
        buffers.push_back({{"kernel", kernel_name(buffer.kernel)},
                           {"pages", pages_name(buffer.pages)},
                           {"size_bytes", buffer.size_bytes},
                           {"steps", buffer.steps},
                           {"large_page_fraction", figure(buffer.large_page_fraction)}});
    }
    json cells = json::array();
    for (const Cell& cell : run.cells) {
        // cell.buffer must be a valid index into run.buffers. The buffer's kernel, page size and
        // bytes are repeated in every cell, so that a cell can be read without looking up its
        // buffer.
        const Buffer& buffer = run.buffers[cell.buffer];
        // Before the first sample best_s and checksum hold 0, which figure() would let through as
        // a measurement. This flag turns them into null. The other figures signal their absence
        // with -1 themselves, as median_of() does for no samples.
        const bool measured = !cell.samples_s.empty();
        cells.push_back({{"kernel", kernel_name(buffer.kernel)},
                         {"pages", pages_name(buffer.pages)},
                         {"size_bytes", buffer.size_bytes},
                         {"k", cell.k},
                         {"steps", buffer.steps},
                         {"best_s", measured ? json(cell.best_s) : json(nullptr)},
                         {"median_s", figure(median_of(cell.samples_s))},
                         {"samples_s", cell.samples_s},
                         {"slow_samples", slow_samples(cell)},
                         {"checksum", measured ? json(cell.checksum) : json(nullptr)},
                         {"confirmed", cell.confirmed},
                         {"ns_per_read", figure(ns_per_read(run, cell))},
                         {"reads_in_flight", figure(reads_in_flight(run, cell))},
                         {"reference_ns_per_read", figure(cell.reference_ns_per_read)},
                         {"slower_than_history", slower_than_history(run, cell)}});
    }
    json kernels = json::array();
    for (Kernel kernel : settings.kernels)
        kernels.push_back(kernel_name(kernel));
    json pages = json::array();
    for (PageSize size : settings.pages)
        pages.push_back(pages_name(size));
    // The thresholds are written beside the results, so that a reader can tell by which limits a
    // cell was confirmed or a sample counted as slow. Steps of 0 are written as "calibrated",
    // since 0 is a request and not a count. The json type sorts its keys, so the order here is not
    // the order in the output.
    const json document = {
        {"schema", "mlp-map"},
        {"schema_version", SCHEMA_VERSION},
        {"complete", is_complete(run)},
        {"stopped_by", run.stopped_by},
        {"context", context_json(run.context)},
        {"settings",
         {{"time_budget_s", settings.time_budget_s},
          {"seed", settings.seed},
          {"chains", settings.chains},
          {"kernels_measured", kernels},
          {"pages_measured", pages},
          {"steps", settings.steps == 0 ? json("calibrated") : json(settings.steps)},
          {"min_rounds", MIN_ROUNDS},
          {"confirm_samples", CONFIRM_SAMPLES},
          {"confirm_tolerance", CONFIRM_TOLERANCE},
          {"slow_factor", SLOW_FACTOR},
          {"history", settings.history_path.empty() ? json(nullptr) : json(settings.history_path)},
          {"history_tolerance", HISTORY_TOLERANCE},
          {"rounds", run.rounds},
          {"setup_s", run.setup_s},
          {"rounds_s", run.rounds_s}}},
        {"buffers", buffers},
        {"cells", cells}};
    // Text from the system (a CPU model, a host name) is not trusted to be valid UTF-8.
    return document.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

std::string run_csv(const MapRun& run)
{
    // The names must stay in the order in which the loop below appends its fields, as nothing else
    // ties a column to its value.
    std::string text =
        "kernel,pages,size_bytes,large_page_fraction,k,steps,best_s,median_s,samples,"
        "slow_samples,checksum,confirmed,ns_per_read,reads_in_flight,reference_ns_per_read,"
        "slower_than_history\n";
    for (const Cell& cell : run.cells) {
        const Buffer& buffer = run.buffers[cell.buffer];
        const bool measured = !cell.samples_s.empty();
        // Fields are joined without quoting, which works because each is a fixed name, a number or
        // empty; a field of free text would need quotes. The samples column holds how many there
        // are, whereas the JSON lists each one. The first name is wrapped in a std::string because
        // two C strings cannot be added.
        text += std::string(kernel_name(buffer.kernel)) + "," + pages_name(buffer.pages) + "," +
                std::to_string(buffer.size_bytes) + "," + csv_figure(buffer.large_page_fraction) +
                "," + std::to_string(cell.k) + "," + std::to_string(buffer.steps) + "," +
                (measured ? csv_figure(cell.best_s) : "") + "," +
                csv_figure(median_of(cell.samples_s)) + "," +
                std::to_string(cell.samples_s.size()) + "," + std::to_string(slow_samples(cell)) +
                "," + (measured ? std::to_string(cell.checksum) : "") + "," +
                (cell.confirmed ? "1" : "0") + "," + csv_figure(ns_per_read(run, cell)) + "," +
                csv_figure(reads_in_flight(run, cell)) + "," +
                csv_figure(cell.reference_ns_per_read) + "," +
                (slower_than_history(run, cell) ? "1" : "0") + "\n";
    }
    return text;
}

void print_tables(std::FILE* out, const MapRun& run)
{
    for (Kernel kernel : run.settings.kernels) {
        for (PageSize pages : run.settings.pages) {
            // The heading waits for the first matching buffer, so a kernel and page size without
            // any buffer prints nothing. The settings decide the order of the tables, the run's
            // buffers the order of the rows.
            bool header = false;
            for (std::size_t index = 0; index < run.buffers.size(); ++index) {
                const Buffer& buffer = run.buffers[index];
                if (buffer.kernel != kernel || buffer.pages != pages)
                    continue;
                if (!header) {
                    std::fprintf(out, "\n%s kernel, %s pages\n", kernel_name(kernel),
                                 pages == PageSize::large ? "2 MiB" : "4 KiB");
                    std::fprintf(out, "%10s %11s %15s %5s %9s  %s\n", "size", "latency ns",
                                 "reads in flight", "at K", "GB/s", "flags");
                    header = true;
                }
                const CurveSummary curve = summarise_curve(run, index);
                std::string flags;
                // A negative fraction is unknown and raises no flag. A known one of 0.5 gives "2
                // MiB pages cover 50 % ", whose trailing space the separator test below relies on.
                if (pages == PageSize::large && buffer.large_page_fraction >= 0 &&
                    buffer.large_page_fraction < 0.999) {
                    char text[64];
                    std::snprintf(text, sizeof text, "2 MiB pages cover %.0f %% ",
                                  buffer.large_page_fraction * 100);
                    flags += text;
                }
                // The pairs point to the lists inside curve, which outlives the loop, so no list
                // is copied.
                for (const auto& [name, chains] :
                     {std::pair{"unconfirmed K =", &curve.unconfirmed},
                      std::pair{"slower than earlier runs K =", &curve.slower_than_history}}) {
                    if (chains->empty())
                        continue;
                    // A comma is put only between two lists, not at the start or after the page
                    // note: "2 MiB pages cover 50 % unconfirmed K = 3 5, slower than earlier runs
                    // K = 7".
                    flags += flags.empty() || flags.back() == ' ' ? name : std::string(", ") + name;
                    for (std::uint32_t k : *chains)
                        flags += " " + std::to_string(k);
                }
                // The column widths repeat those of the heading and must change together with
                // them. GB/s is decimal, 1e9 bytes.
                std::fprintf(out, "%10s %11.2f %15.2f %5u %9.2f  %s\n",
                             size_text(buffer.size_bytes).c_str(), curve.latency_ns,
                             curve.peak_reads_in_flight, curve.peak_k, curve.bytes_per_s / 1e9,
                             flags.c_str());
            }
        }
    }
}

std::string check_writable(const std::string& path)
{
    // Trying the name beside path leaves a file that already stands at path untouched, whereas
    // opening path itself for writing would empty it.
    const std::string trial = path + ".partial";
    std::FILE* file = std::fopen(trial.c_str(), "wb");
    if (file == nullptr)
        return std::strerror(errno);
    std::fclose(file);
    std::remove(trial.c_str());
    return "";
}

std::string write_whole_file(const std::string& path, const std::string& text)
{
    // In the same directory as path, so the rename does not have to cross file systems.
    const std::string partial = path + ".partial";
    std::FILE* file = std::fopen(partial.c_str(), "wb");
    if (file == nullptr)
        return std::strerror(errno);
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    // Saved before fclose, which may set errno itself, so that a short write is reported with its
    // own reason.
    const int saved = errno;
    // fclose comes first in the condition so that it runs after a failed write too. Its result
    // matters as much as fwrite's: buffered bytes may reach the disk only here, and a full disk
    // may show only now.
    if (std::fclose(file) != 0 || !written) {
        std::remove(partial.c_str());
        return std::strerror(written ? errno : saved);
    }
#ifdef _WIN32
    // There rename does not replace an existing file.
    std::remove(path.c_str());
#endif
    if (std::rename(partial.c_str(), path.c_str()) != 0) {
        // Copied before remove, which could overwrite errno with a reason of its own.
        const int failed = errno;
        std::remove(partial.c_str());
        return std::strerror(failed);
    }
    return "";
}
