#include "verdict/history.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "files/files.h"
#include "samples/statistics.h"
#include "system/context.h"

namespace {

using nlohmann::json;

constexpr const char* HISTORY_SCHEMA = "mlp-map-history";
constexpr int HISTORY_SCHEMA_VERSION = 4;

// What names a cell in the history: the machine, the buffer, the walk (with its form, for a
// walk over the lines in address order) and the chain count.
CellHistory cell_key(const MapRun& run, const Cell& cell)
{
    const Buffer& buffer = run.buffers[cell.buffer_index];
    CellHistory key;
    key.host_name = run.context.system.host;
    key.cpu_model = run.context.processor.model;
    key.kernel = kernel_name(buffer.kernel);
    key.pages = pages_name(buffer.pages);
    key.walk = walk_name(cell.walk);
    if (is_streaming(cell.walk))
        key.vector_form = vector_form_name(buffer.vector_form);
    key.size_bytes = buffer.size_bytes;
    key.k = cell.k;
    return key;
}

bool same_cell(const CellHistory& a, const CellHistory& b)
{
    return a.host_name == b.host_name && a.cpu_model == b.cpu_model && a.kernel == b.kernel &&
           a.pages == b.pages && a.walk == b.walk && a.vector_form == b.vector_form &&
           a.size_bytes == b.size_bytes && a.k == b.k;
}

// The cell's entry in cells, read-only or not, or their end.
template <typename Cells>
auto find_cell(Cells& cells, const CellHistory& key)
{
    return std::find_if(cells.begin(), cells.end(),
                        [&key](const CellHistory& c) { return same_cell(c, key); });
}

// A version 3 history kept one entry per cell and steps: those of one cell now become one, their
// figures in order of date, the newest HISTORY_RUNS kept.
std::vector<CellHistory> merged_cells(std::vector<CellHistory> entries)
{
    std::vector<CellHistory> cells;
    for (CellHistory& entry : entries) {
        const auto found = find_cell(cells, entry);
        if (found == cells.end()) {
            cells.push_back(std::move(entry));
            continue;
        }
        std::vector<DatedFigure>& recent = found->recent;
        recent.insert(recent.end(), entry.recent.begin(), entry.recent.end());
        std::stable_sort(
            recent.begin(), recent.end(),
            [](const DatedFigure& a, const DatedFigure& b) { return a.date < b.date; });
        if (recent.size() > HISTORY_RUNS)
            recent.erase(recent.begin(), recent.end() - HISTORY_RUNS);
    }
    return cells;
}

// A cell measured beside a load, beside other CPUs measuring, or on another node's memory is no
// reference for one measured alone on its own node's, nor it for them.
bool kept_in_history(const MapRun& run, const Cell& cell)
{
    const Buffer& buffer = run.buffers[cell.buffer_index];
    const bool own_node =
        buffer.node == ANY_NODE ||
        buffer.node == node_of_cpu(run.settings.cpus[buffer.cpu_slot], run.context.nodes);
    return cell.load_level == 0 && run.settings.cpus.size() <= 1 && own_node;
}

std::optional<double> recent_median(const CellHistory& history)
{
    std::vector<double> figures;
    for (const DatedFigure& figure : history.recent)
        figures.push_back(figure.ns_per_read);
    return median_of(std::move(figures));
}

CellHistory parse_entry(const json& entry)
{
    CellHistory cell;
    entry.at("host_name").get_to(cell.host_name);
    entry.at("cpu_model").get_to(cell.cpu_model);
    entry.at("kernel").get_to(cell.kernel);
    entry.at("pages").get_to(cell.pages);
    entry.at("walk").get_to(cell.walk);
    cell.vector_form = entry.value("vector_form", "");
    entry.at("size_bytes").get_to(cell.size_bytes);
    entry.at("k").get_to(cell.k);
    for (const json& run : entry.at("recent")) {
        DatedFigure figure;
        run.at("date").get_to(figure.date);
        run.at("ns_per_read").get_to(figure.ns_per_read);
        cell.recent.push_back(figure);
    }
    return cell;
}

}  // namespace

bool slower_than_history(const Cell& cell)
{
    return cell.reference_ns_per_read > 0 &&
           ns_per_read(cell) > *cell.reference_ns_per_read * (1 + HISTORY_TOLERANCE);
}

bool parse_history(const std::string& text, std::vector<CellHistory>& cells, std::string& error)
{
    cells.clear();
    if (text.empty())
        return true;
    const json document = json::parse(text, nullptr, false);
    if (document.is_discarded() || !document.is_object() ||
        document.value("schema", json()) != HISTORY_SCHEMA) {
        error = "not a history of mlp-map runs";
        return false;
    }
    const json version = document.value("schema_version", json());
    if (version == 1 || version == 2)
        return true;
    if (version != 3 && version != HISTORY_SCHEMA_VERSION) {
        error = "a history of another version than 1 to " + std::to_string(HISTORY_SCHEMA_VERSION);
        return false;
    }
    try {
        for (const json& entry : document.at("cells")) {
            CellHistory cell = parse_entry(entry);
            for (const DatedFigure& figure : cell.recent) {
                if (!(figure.ns_per_read > 0)) {
                    error = "a figure of " + std::to_string(figure.ns_per_read) + " ns per read";
                    cells.clear();
                    return false;
                }
            }
            if (cell.recent.empty() || cell.recent.size() > HISTORY_RUNS) {
                error = "a cell with " + std::to_string(cell.recent.size()) + " recent runs";
                cells.clear();
                return false;
            }
            cells.push_back(std::move(cell));
        }
    } catch (const json::exception& failure) {
        error = std::string("a malformed entry: ") + failure.what();
        cells.clear();
        return false;
    }
    if (version == 3)
        cells = merged_cells(std::move(cells));
    return true;
}

bool read_history(const std::string& path, std::vector<CellHistory>& cells, std::string& error)
{
    cells.clear();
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
    return parse_history(text, cells, error);
}

std::string history_json(const std::vector<CellHistory>& cells)
{
    json entries = json::array();
    for (const CellHistory& cell : cells) {
        json recent = json::array();
        for (const DatedFigure& figure : cell.recent)
            recent.push_back({{"date", figure.date}, {"ns_per_read", figure.ns_per_read}});
        json entry = {{"host_name", cell.host_name},
                      {"cpu_model", cell.cpu_model},
                      {"kernel", cell.kernel},
                      {"pages", cell.pages},
                      {"walk", cell.walk}};
        if (!cell.vector_form.empty())
            entry["vector_form"] = cell.vector_form;
        entry["size_bytes"] = cell.size_bytes;
        entry["k"] = cell.k;
        entry["recent"] = recent;
        entries.push_back(entry);
    }
    const json document = {
        {"schema", HISTORY_SCHEMA}, {"schema_version", HISTORY_SCHEMA_VERSION}, {"cells", entries}};
    return document.dump(1, ' ', false, json::error_handler_t::replace) + "\n";
}

void look_up_references(MapRun& run, const std::vector<CellHistory>& cells)
{
    for (Cell& cell : run.cells) {
        if (!kept_in_history(run, cell))
            continue;
        const auto found = find_cell(cells, cell_key(run, cell));
        cell.reference_ns_per_read = found == cells.end() ? std::nullopt : recent_median(*found);
        cell.reference_runs = found == cells.end() ? 0 : static_cast<int>(found->recent.size());
    }
}

void record_figures(std::vector<CellHistory>& cells, const MapRun& run)
{
    for (const Cell& cell : run.cells) {
        const std::optional<double> ns = ns_per_read(cell);
        if (!cell.confirmed || !ns || !kept_in_history(run, cell))
            continue;
        CellHistory measured = cell_key(run, cell);
        auto found = find_cell(cells, measured);
        if (found == cells.end()) {
            cells.push_back(std::move(measured));
            found = cells.end() - 1;
        }
        found->recent.push_back({run.context.date, *ns});
        if (found->recent.size() > HISTORY_RUNS)
            found->recent.erase(found->recent.begin());
    }
}

bool open_history(Settings& settings, std::vector<CellHistory>& cells)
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
        read_history(path, cells, error);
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
    std::vector<CellHistory> cells;
    std::string error;
    if (read_history(path, cells, error)) {
        record_figures(cells, run);
        error = write_whole_file(path, history_json(cells));
    }
    if (!error.empty())
        std::fprintf(stderr, "mlp-map: history '%s' not updated: %s\n", path.c_str(),
                     error.c_str());
}

std::optional<double> history_ratio(const MapRun& run)
{
    std::vector<double> ratios;
    for (const Cell& cell : run.cells) {
        if (cell.reference_ns_per_read > 0 && ns_per_read(cell))
            ratios.push_back(*ns_per_read(cell) / *cell.reference_ns_per_read);
    }
    return median_of(std::move(ratios));
}
