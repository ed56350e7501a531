// --machine: the whole machine's map alone, on every CPU this process may run on or those of
// --cpus, each with a buffer of its own within half the memory available.
#pragma once

#include <cstdint>

#include "command_line/given_options.h"
#include "command_line/refusal.h"
#include "command_line/system_facts.h"
#include "map_run.h"
#include "units.h"

// Each CPU's buffer: far beyond the caches, MACHINE_BUFFER_DEPTHS times the deepest one
// reported where that is more, and no smaller than the least that still reads main memory
// where the memory available allows no more.
inline constexpr std::uint64_t MACHINE_BUFFER_BYTES = 256 * MIB;
inline constexpr std::uint64_t MACHINE_BUFFER_DEPTHS = 4;
inline constexpr std::uint64_t LEAST_MACHINE_BUFFER_BYTES = 64 * MIB;

// The options that go with --machine: --cpus, --vector, --seed, --json, --csv, --no-history
// and --dry-run; its CPUs, pages and buffer size. Call after the outputs and the vector form
// are read.
Refusal read_machine(Settings& settings, const GivenOptions& given, const SystemFacts& system);

// The memory a run of --machine holds at once: every CPU's buffer and the largest eviction
// check's.
std::uint64_t machine_memory_bytes(const Settings& settings, const SystemFacts& system);
