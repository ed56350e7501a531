// The best time per read that earlier runs on this machine measured for each cell, kept in a
// small JSON file between runs: the reference that tells a run it was slowed throughout
// (HISTORY_TOLERANCE below).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "map_run.h"

// A single run cannot see a disturbance that lasts all of it: a neighbour that holds part of a
// shared cache for minutes makes every sample of a cell agree at the slow level. Earlier runs
// on the same machine can: a cell whose best time per read lies more than HISTORY_TOLERANCE
// above the best that earlier runs measured for it is flagged, and the rounds go on for it
// until the budget runs out. Above CONFIRM_TOLERANCE, since a new buffer lands on other
// physical pages and so moves a cell's best by a few per cent from run to run.
inline constexpr double HISTORY_TOLERANCE = 0.05;
// Whether the cell's best lies more than HISTORY_TOLERANCE above its reference.
bool slower_than_history(const Cell& cell);

// One cell's best on one machine. A machine is its host name and processor model, so that
// one file in a shared home folder serves several machines.
struct BestTime {
    std::string host_name;
    std::string cpu_model;
    std::string kernel;  // kernel_name()
    std::string pages;   // pages_name()
    std::uint64_t size_bytes = 0;
    std::uint32_t steps = 0;  // per chain, as the runs used them
    std::uint32_t k = 0;
    double ns_per_read = 0;
    std::string date;  // of the run that measured it
    int runs = 1;      // how many runs confirmed the cell; the best is the lowest of theirs
};

// Reads the history file at path; a file that does not exist yet is an empty history. False,
// with the reason in error, when it cannot be read or is not a history.
bool read_history(const std::string& path, std::vector<BestTime>& bests, std::string& error);

// Reads the history in `text`, the whole file; empty text is an empty history. False, with
// the reason in error, when the text is not a history of mlp-map runs. A version 1
// history is read as an empty one: its runs swept each buffer before a sample and walked the
// same lines again, so their bests are no reference for today's samples.
bool parse_history(const std::string& text, std::vector<BestTime>& bests, std::string& error);
std::string history_json(const std::vector<BestTime>& bests);

// Gives every cell the best time per read of earlier runs on this machine where there is one,
// and how many runs stand behind it. Only cells measured alone, without a load or other CPUs
// measuring beside them, are looked up and recorded.
void look_up_references(MapRun& run, const std::vector<BestTime>& bests);

// Lowers the bests with the run's confirmed cells, counts the run behind each, and adds those
// not there yet. Unconfirmed cells are left out: their best is one sample, which no other has
// repeated.
void record_bests(std::vector<BestTime>& bests, const MapRun& run);

// Reads the history before anything is measured. One asked for with --history that cannot be
// used is a bad option (one line; false: end the run); the default one is then left out with
// a note, and the settings keep no history.
bool open_history(Settings& settings, std::vector<BestTime>& bests);

// Adds the run's confirmed bests to the history, over what the file holds now: another run
// may have written it since this one started. A history that cannot be updated is a note.
void keep_history(const MapRun& run);

// "history PATH: N of M cells measured before on this machine by R earlier runs, S of them
// more than 5 % slower now"; empty when no history is kept.
std::string history_line(const MapRun& run);
