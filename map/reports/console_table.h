// What a person reads: a table per kernel and page size with one row per buffer, the run's
// closing lines, and the notes on what the run measured in place of what was asked.
#pragma once

#include <cstdio>
#include <string>

#include "map_run.h"
#include "verdict/curves.h"

void print_tables(std::FILE* out, const MapRun& run);

// A row's flags: what its figures rest on and what they leave out, a word or two each, in a
// fixed order, joined by commas; empty where there are none. The chain counts and figures
// behind them are the JSON's, the CSV's and mlp-report's.
std::string row_flags(const Buffer& buffer, const CurveSummary& curve);

// A CPU's core clock for people: "3.70 GHz, half the readings 3.69 to 3.71", and whether its
// cycles are to be trusted; "not read" where no reading was taken.
std::string clock_text(const MapRun& run, std::size_t slot);

// The setup and rounds, the history's verdict and, for a run that did not finish, why.
void print_run_end(std::FILE* out, const MapRun& run);

// Notes on standard error: 4 KiB pages only (large_page_reason, empty when they could be
// had), buffers that 2 MiB pages cover in part, sizes the bytes kernel leaves out.
void note_substitutions(const MapRun& run, const std::string& large_page_reason);

// What a run with these settings would do (--dry-run): its buffers and cells (with the running
// walks of the buffers up to replay_bytes), the memory they hold at once (a chase buffer's
// cycle order included), and the most its rounds may take.
void print_plan(std::FILE* out, const Settings& settings, std::uint64_t replay_bytes);

// The share of the rounds' time spent inside timed runs; negative before any round.
double timed_share(const MapRun& run);
