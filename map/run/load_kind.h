// The background load's kinds and levels, as the command line names them and the run's data
// holds them; the threads that make the load are in load.h.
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
// The longest delay taken: about 0.2 ms a line on the machine below, 0.3 MB/s.
inline constexpr std::int64_t MAX_LOAD_DELAY = 1000000;
// The levels of --load without delays: from full speed, each about half the last or less, to
// a few per cent. One thread, 256 MiB buffer, on a 2-vCPU Xeon guest (KVM, 2.6 GHz, the spin
// loop 0.2 ns an iteration), in GB/s and per cent of full speed:
//   delay       0     30    100    300   1000   3000
//   read     9.73   4.85   2.00   1.03  0.405  0.145   (100, 50, 21, 11, 4.2, 1.5 %)
//   write    6.46   3.72   1.52   0.94  0.385  0.143   (100, 58, 24, 15, 6.0, 2.2 %)
//   copy     11.9   7.77   3.74   2.08  0.803  0.290   (100, 65, 31, 17, 6.7, 2.4 %)
inline constexpr std::int64_t DEFAULT_LOAD_DELAYS[] = {0, 30, 100, 300, 1000, 3000};
