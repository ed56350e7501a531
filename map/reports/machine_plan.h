// What mlp-map --machine would do (--dry-run): its CPUs, their buffers, the memory they hold
// beside what is available, and its phases.
#pragma once

#include <cstdint>
#include <cstdio>

#include "map_run.h"

// memory_bytes: what the run holds at once; available_bytes: 0 where not known.
void print_machine_plan(std::FILE* out, const Settings& settings, std::uint64_t memory_bytes,
                        std::uint64_t available_bytes);
