// The load that mlp-map's other CPUs put on the memory while one times its chases: lines read
// and lines written in a fixed mix, for the loaded latency of each mix of traffic. A group is
// `reads` lines read and then `writes` lines written, one line after another; a run goes
// through whole groups in address order, so the hardware prefetchers see every address coming.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

// Goes through `groups` groups of (reads + writes) consecutive 64-byte lines from `lines`,
// which starts on a 64-byte boundary: loads the first 8-byte word of each line read (the
// processor fetches the whole line, and one load a line lets one thread ask as fast as the
// memory answers) and stores `value` into every 8-byte word of each line written, with plain
// stores. Returns the sum, modulo 2^64, of the words read, so that each load stays.
using MixedLines = std::uint64_t (*)(unsigned char* lines, std::uint64_t groups,
                                     std::uint64_t value);

struct LineMix {
    const char* name;      // "read", "3:1", "2:1", "1:1", "write"
    const char* help;      // one line for the manual and --help
    std::uint32_t reads;   // lines read in each group
    std::uint32_t writes;  // lines written in each group, after the reads
    MixedLines run;
};

// The mixes, from reads alone to writes alone.
std::span<const LineMix> line_mixes();

// The mix named `name`; nullptr if none is.
const LineMix* find_line_mix(std::string_view name);
