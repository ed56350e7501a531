// Progress on standard error: a bar with the time left on a terminal, a plain line per round
// where the output goes to a file.
#pragma once

#include "map_run.h"

void show_progress(const MapRun& run, double elapsed_s, bool round_done);
// Ends the bar's line on a terminal.
void end_progress();
