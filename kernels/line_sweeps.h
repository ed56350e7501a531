// Sweeps over the lines of a buffer from the first to the last, in each vector form
// (vector_forms.h): the streaming read, and writes with plain and with non-temporal stores,
// for the ceilings of what one core reads and writes. The hardware prefetchers see every
// address coming. The lines must start on a 64-byte boundary: the aligned non-temporal stores
// of x86-64 fault elsewhere.
#pragma once

#include <cstdint>

#include "vector_forms.h"

// Returns the sum, modulo 2^64, of the 8-byte words of the first `count` 64-byte lines: the
// same in every form, and each of its loads stays.
using StreamReads = std::uint64_t (*)(const unsigned char* lines, std::uint64_t count);

// Writes `value` into every 8-byte word of the first `count` 64-byte lines, in address order,
// and nothing past them.
using StreamWrites = void (*)(unsigned char* lines, std::uint64_t count, std::uint64_t value);

// The form's streaming read; nullptr for a form of another instruction set. A form of this one
// that the processor does not run (runnable_vector_forms) faults when called.
StreamReads stream_reads(VectorForm form);

// The same read with each line also prefetched STREAM_AHEAD_BYTES ahead of its loads
// (line_sweep_forms.h): the hardware prefetchers alone keep some levels' streams at one of two
// rates, which change within seconds on a shared machine, and the software's own prefetches cost
// others a share of their load ports, so the streaming ceiling is the faster of the two
// (docs/performance.md, run 28). nullptr as for stream_reads.
StreamReads prefetched_stream_reads(VectorForm form);

// The form's writes with plain stores of its width; nullptr as for stream_reads.
StreamWrites stream_writes(VectorForm form);

// The form's writes with non-temporal stores, which go to memory around the caches (after the
// last of them a fence on x86-64); nullptr as for stream_reads, and for plain, which C++
// gives no such store.
StreamWrites stream_writes_nontemporal(VectorForm form);
