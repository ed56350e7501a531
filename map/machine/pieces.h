// The short pieces of work that each CPU repeats through a time-bound run: K chains walking on
// from where the buffer's walk stands, or streaming reads going on from where the last piece
// ended. A piece takes from microseconds to a millisecond, so that a run ends within one of its
// deadline and an interrupt within one of its coming.
#pragma once

#include <cstdint>

#include "line_sweeps.h"
#include "machine/machine_buffers.h"

// K chains of `steps` steps each, chain j placed j/K of the cycle ahead of the walk; moves the
// walk on. Returns the lines read.
std::uint64_t chase_piece(MachineBuffer& buffer, std::uint32_t k, std::uint32_t steps);

// A chase piece's reads, and its most steps. Between two pieces the chains drain and start
// again, and their starts are read from the cycle: a piece of 8192 reads at 128 chains lost 5 %
// to that beside one of 32768 (docs/performance.md, run 32). Its steps are bounded so that a
// piece of few chains takes about a millisecond from main memory.
inline constexpr std::uint32_t CHASE_PIECE_READS = 131072;
inline constexpr std::uint32_t MOST_PIECE_STEPS = 8192;

// The steps of a chase piece of K chains: CHASE_PIECE_READS reads, MOST_PIECE_STEPS at the most.
std::uint32_t chase_piece_steps(std::uint32_t k);

// Streaming reads of `lines` lines from where the last piece ended, wrapping at the buffer's
// end. Returns the lines read.
std::uint64_t stream_piece(MachineBuffer& buffer, StreamReads reads, std::uint64_t lines);

// The lines of a streaming piece: 256 KiB, a few microseconds.
inline constexpr std::uint64_t STREAM_PIECE_LINES = 4096;
