// The background load's kinds and levels, as the command line names them and the run's data
// holds them; the threads that make the load are in run/load.h.
#pragma once

#include <cstdint>

enum class LoadKind {
    read,   // one 8-byte word of each line, in order
    write,  // a whole line of eight 8-byte stores; the read for ownership is not counted
    copy,   // a line of the buffer's first half read, and written to its second half
};

const char* load_kind_name(LoadKind kind);

// The bytes of a line that a kind counts: 64 for read and write, 128 for copy (64 read and 64
// written).
std::uint64_t load_line_bytes(LoadKind kind);

// The level without load: the threads sleep in short polls and touch no memory.
inline constexpr std::int64_t NO_LOAD = -1;
// The longest delay taken: a load of a few hundred kB/s.
inline constexpr std::int64_t MAX_LOAD_DELAY = 1000000;
// The levels of --load without delays: from full speed, each about half the last or less, to
// a few per cent (docs/performance.md, the figures behind the constants).
inline constexpr std::int64_t DEFAULT_LOAD_DELAYS[] = {0, 30, 100, 300, 1000, 3000};
