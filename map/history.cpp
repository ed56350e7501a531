#include "history.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "curves.h"
#include "files.h"

namespace {

using nlohmann::json;

constexpr const char* HISTORY_SCHEMA = "mlp-map-history";
constexpr int HISTORY_SCHEMA_VERSION = 2;

// What names a cell in the history: the machine, the buffer, the steps and the chain count.
BestTime cell_key(const MapRun& run, const Cell& cell)
{
    const Buffer& buffer = run.buffers[cell.buffer];
    BestTime key;
    key.host_name = run.context.system.host;
    key.cpu_model = run.context.processor.model;
    key.kernel = kernel_name(buffer.kernel);
    key.pages = pages_name(buffer.pages);
    key.size_bytes = buffer.size_bytes;
    key.steps = cell.steps;
    key.k = cell.k;
    return key;
}

bool same_cell(const BestTime& a, const BestTime& b)
{
    return a.host_name == b.host_name && a.cpu_model == b.cpu_model && a.kernel == b.kernel &&
           a.pages == b.pages && a.size_bytes == b.size_bytes && a.steps == b.steps && a.k == b.k;
}

// A cell measured beside a load, or beside other CPUs measuring, is no reference for one
// measured alone, nor it for them.
bool kept_in_history(const MapRun& run, const Cell& cell)
{
    return cell.level == 0 && run.settings.cpus.size() <= 1;
}

}  // namespace

bool slower_than_history(const Cell& cell)
{
    return cell.reference_ns_per_read > 0 &&
           ns_per_read(cell) > cell.reference_ns_per_read * (1 + HISTORY_TOLERANCE);
}

bool parse_history(const std::string& text, std::vector<BestTime>& bests, std::string& error)
{
    bests.clear();
    if (text.empty())
        return true;
    const json document = json::parse(text, nullptr, false);
    if (document.is_discarded() || !document.is_object() ||
        document.value("schema", json()) != HISTORY_SCHEMA) {
        error = "not a history of mlp-map runs";
        return false;
    }
    const json version = document.value("schema_version", json());
    if (version != HISTORY_SCHEMA_VERSION && version != 1) {
        error = "a history of another version than 1 or " + std::to_string(HISTORY_SCHEMA_VERSION);
        return false;
    }
    if (version == 1)
        return true;
    try {
        for (const json& entry : document.at("bests")) {
            BestTime best;
            entry.at("host_name").get_to(best.host_name);
            entry.at("cpu_model").get_to(best.cpu_model);
            entry.at("kernel").get_to(best.kernel);
            entry.at("pages").get_to(best.pages);
            entry.at("size_bytes").get_to(best.size_bytes);
            entry.at("steps").get_to(best.steps);
            entry.at("k").get_to(best.k);
            entry.at("ns_per_read").get_to(best.ns_per_read);
            entry.at("date").get_to(best.date);
            entry.at("runs").get_to(best.runs);
            if (!(best.ns_per_read > 0) || best.runs < 1) {
                error = "a best time of " + std::to_string(best.ns_per_read) + " ns per read by " +
                        std::to_string(best.runs) + " runs";
                bests.clear();
                return false;
            }
            bests.push_back(best);
        }
    } catch (const json::exception& failure) {
        error = std::string("a malformed entry: ") + failure.what();
        bests.clear();
        return false;
    }
    return true;
}

bool read_history(const std::string& path, std::vector<BestTime>& bests, std::string& error)
{
    bests.clear();
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        if (errno == ENOENT)
            return true;
        error = std::strerror(errno);
        return false;
    }
    std::string text;
    char block[65536];
    for (std::size_t got; (got = std::fread(block, 1, sizeof block, file)) > 0;)
        text.append(block, got);
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) {
        error = "cannot be read";
        return false;
    }
    return parse_history(text, bests, error);
}

std::string history_json(const std::vector<BestTime>& bests)
{
    json entries = json::array();
    for (const BestTime& best : bests) {
        entries.push_back({{"host_name", best.host_name},
                           {"cpu_model", best.cpu_model},
                           {"kernel", best.kernel},
                           {"pages", best.pages},
                           {"size_bytes", best.size_bytes},
                           {"steps", best.steps},
                           {"k", best.k},
                           {"ns_per_read", best.ns_per_read},
                           {"date", best.date},
                           {"runs", best.runs}});
    }
    const json document = {
        {"schema", HISTORY_SCHEMA}, {"schema_version", HISTORY_SCHEMA_VERSION}, {"bests", entries}};
    return document.dump(1, ' ', false, json::error_handler_t::replace) + "\n";
}

void look_up_references(MapRun& run, const std::vector<BestTime>& bests)
{
    for (Cell& cell : run.cells) {
        if (!kept_in_history(run, cell))
            continue;
        const BestTime key = cell_key(run, cell);
        const auto found = std::find_if(bests.begin(), bests.end(), [&key](const BestTime& best) {
            return same_cell(best, key);
        });
        cell.reference_ns_per_read = found == bests.end() ? -1 : found->ns_per_read;
        cell.reference_runs = found == bests.end() ? 0 : found->runs;
    }
}

void record_bests(std::vector<BestTime>& bests, const MapRun& run)
{
    for (const Cell& cell : run.cells) {
        if (!cell.confirmed || !kept_in_history(run, cell))
            continue;
        BestTime measured = cell_key(run, cell);
        measured.ns_per_read = ns_per_read(cell);
        measured.date = run.context.date;
        const auto found =
            std::find_if(bests.begin(), bests.end(),
                         [&measured](const BestTime& best) { return same_cell(best, measured); });
        if (found == bests.end()) {
            bests.push_back(measured);
        } else {
            measured.runs = found->runs + 1;
            if (measured.ns_per_read < found->ns_per_read)
                *found = measured;
            else
                found->runs = measured.runs;
        }
    }
}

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

void keep_history(const MapRun& run)
{
    const std::string& path = run.settings.history_path;
    if (path.empty())
        return;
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

std::string history_line(const MapRun& run)
{
    if (run.settings.history_path.empty())
        return "";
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
    char text[160];
    std::snprintf(
        text, sizeof text,
        " cells measured before on this machine%s, %d of them more than %.0f %% slower now",
        behind.c_str(), slower, HISTORY_TOLERANCE * 100);
    return "history " + run.settings.history_path + ": " + std::to_string(known) + " of " +
           std::to_string(run.cells.size()) + text;
}
