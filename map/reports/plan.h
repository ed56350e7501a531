// What a run would do and what it measures in place of what was asked: the dry run's plan, and
// the notes on standard error on the page sizes, nodes and sizes that it could not have.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "map_run.h"

// Notes on standard error: 4 KiB pages only (large_page_reason, empty when they could be
// had), buffers that 2 MiB pages cover in part, sizes the bytes kernel leaves out.
void note_substitutions(const MapRun& run, const std::string& large_page_reason);

// What a run with these settings would do (--dry-run): its buffers and cells (with the running
// walks of the buffers up to replay_bytes), the memory they hold at once (a chase buffer's
// cycle order included), and the most its rounds may take.
void print_plan(std::FILE* out, const Settings& settings, std::uint64_t replay_bytes);
