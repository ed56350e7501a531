// The figures that recent runs on this machine measured for each cell, kept in a small JSON
// file between runs: the reference that tells a run it was slowed throughout
// (HISTORY_TOLERANCE below).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "map_run.h"

// A single run cannot see a disturbance that lasts all of it: a neighbour that holds part of a
// shared cache for minutes makes every sample of a cell agree at the slow level. Recent runs
// on the same machine can: a cell whose time per read lies more than HISTORY_TOLERANCE above
// the median of the last HISTORY_RUNS runs' figures for it is flagged, and still counts. A
// median of a few recent runs follows the machine as it changes and does not fall with the
// number of runs, as the lowest of all of them would, until every later run fails it.
inline constexpr double HISTORY_TOLERANCE = 0.05;
inline constexpr std::size_t HISTORY_RUNS = 5;
// Whether the cell's time per read lies more than HISTORY_TOLERANCE above its reference.
bool slower_than_history(const Cell& cell);

// One run's figure for a cell, and when it was measured.
struct DatedFigure {
    std::string date;
    double ns_per_read = 0;
};

// One cell's recent figures on one machine. A machine is its host name and processor model,
// so that one file in a shared home folder serves several machines. The steps a run calibrated
// are not part of the cell: a time per read does not depend on them, and a machine a little
// slower at calibration halves them for some cells, which would then find no reference.
struct CellHistory {
    std::string host_name;
    std::string cpu_model;
    std::string kernel;  // kernel_name()
    std::string pages;   // pages_name()
    std::string walk;    // walk_name()
    // The form of a walk over the lines in address order (vector_form_name()), which sets its
    // pace in the caches; empty for the other walks.
    std::string vector_form;
    std::uint64_t size_bytes = 0;
    std::uint32_t k = 0;
    std::vector<DatedFigure> recent;  // oldest first, at most HISTORY_RUNS
};

// Reads the history file at path; a file that does not exist yet is an empty history. False,
// with the reason in error, when it cannot be read or is not a history.
bool read_history(const std::string& path, std::vector<CellHistory>& cells, std::string& error);

// Reads the history in `text`, the whole file; empty text is an empty history. False, with
// the reason in error, when the text is not a history of mlp-map runs. A history of version 1
// or 2 is read as an empty one: its figures were the lowest time that rounds repeated, which
// falls with the number of samples, so they are no reference for today's medians. A history of
// version 3 kept the steps with each cell: the entries of one cell are read as one.
bool parse_history(const std::string& text, std::vector<CellHistory>& cells, std::string& error);
std::string history_json(const std::vector<CellHistory>& cells);

// Gives every cell the median of recent runs' figures on this machine where there are any, and
// how many runs stand behind it. Only cells measured alone, without a load or other CPUs
// measuring beside them, are looked up and recorded.
void look_up_references(MapRun& run, const std::vector<CellHistory>& cells);

// Adds the run's confirmed figures, dated, keeping the last HISTORY_RUNS of each cell.
// Unconfirmed cells are left out: no other round repeated their figure.
void record_figures(std::vector<CellHistory>& cells, const MapRun& run);

// Reads the history before anything is measured. One asked for with --history that cannot be
// used is a bad option (one line; false: end the run); the default one is then left out with
// a note, and the settings keep no history.
bool open_history(Settings& settings, std::vector<CellHistory>& cells);

// Adds the run's confirmed figures to the history, over what the file holds now: another run
// may have written it since this one started. A history that cannot be updated is a note.
void keep_history(const MapRun& run);

// How this run stands against the recent ones as a whole: the median over the cells with a
// reference of their time per read over it; none where no cell has one.
std::optional<double> history_ratio(const MapRun& run);
