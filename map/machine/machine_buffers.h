// Each CPU's own buffer for the machine's phases: far beyond the caches, laid out as one chase
// cycle, set up on its own CPU so that its pages are that CPU's (on its memory node where the
// system places pages at their first touch), and walked or streamed from where the last piece
// left it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "chase_chains.h"
#include "run/together.h"
#include "system/system.h"

struct MachineBuffer {
    Allocation memory;
    std::uint64_t size_bytes = 0;
    std::vector<std::uint32_t> cycle;  // the line numbers in the cycle's order
    std::uint64_t walked = 0;          // the steps the chains have gone, modulo the cycle
    std::uint64_t streamed = 0;        // the line where the next streaming piece begins
    // Where on the cycle each of starts_k chains stands ahead of the walk (chain_start()): laid
    // out when K changes, so that a piece adds them to the walk and divides nothing.
    std::array<std::uint64_t, MOST_CHASE_CHAINS> starts{};
    std::uint32_t starts_k = 0;
};

// Sets up one buffer per slot of the crew, each on its own CPU, all at once. Empty on success,
// else one line naming the first CPU whose buffer could not be had, every buffer released:
//   cannot allocate CPU 3's 256 MiB buffer: <reason>
// An interrupt leaves the buffers half laid out, and returns empty: the caller asks
// interrupted().
std::string set_up_machine_buffers(Crew& crew, const std::vector<int>& cpus,
                                   std::vector<MachineBuffer>& buffers, std::uint64_t size_bytes,
                                   PageSize pages, std::uint64_t seed);

void release_machine_buffers(std::vector<MachineBuffer>& buffers);

// The memory one buffer holds: its bytes and its cycle's order, four bytes a line.
std::uint64_t machine_buffer_footprint(std::uint64_t size_bytes);
