/*
 * Cuts endless walks and streams into short pieces that resume where the last one stopped, through
 * `walked` and `streamed` in the buffer. Both change without locking, so a buffer belongs to one
 * thread at a time.
 */
#include "machine/pieces.h"

#include <algorithm>
#include <array>

#include "chase_chains.h"
#include "chase_cycle.h"
#include "memory_units.h"
#include "run/kernel_table.h"

std::uint64_t chase_piece(MachineBuffer& buffer, std::uint32_t k, std::uint32_t steps)
{
    const std::uint64_t lines = buffer.cycle.size();
    if (buffer.starts_k != k) {
        for (std::uint32_t chain = 0; chain < k; ++chain)
            buffer.starts[chain] = chain_start(lines, k, chain);
        buffer.starts_k = k;
    }
    std::array<std::uint64_t, MOST_CHASE_CHAINS> offsets;
    for (std::uint32_t chain = 0; chain < k; ++chain) {
        std::uint64_t position = buffer.walked + buffer.starts[chain];
        // Both terms are below `lines`, so one subtraction does for a modulo: of 1000 lines, 900 +
        // 250 becomes 150.
        position -= position >= lines ? lines : 0;
        offsets[chain] = std::uint64_t{buffer.cycle[position]} * LINE_BYTES;
    }
    const std::uint64_t end = chase_chains(k)(buffer.memory.bytes, offsets.data(), steps);
    // Kept, so that the chains are not optimised away.
    asm volatile("" : : "r"(end));
    buffer.walked = (buffer.walked + steps) % lines;
    return std::uint64_t{k} * steps;
}

std::uint32_t chase_piece_steps(std::uint32_t k)
{
    // Up to 16 chains the cap of 8192 steps holds; 128 chains go 1024 steps each. K must not be 0.
    return std::min(MOST_PIECE_STEPS, CHASE_PIECE_READS / k);
}

std::uint64_t stream_piece(MachineBuffer& buffer, StreamReads reads, std::uint64_t lines)
{
    const std::uint64_t buffer_lines = buffer.size_bytes / LINE_BYTES;
    if (buffer.streamed + lines > buffer_lines)
        buffer.streamed = 0;
    const std::uint64_t sum = reads(buffer.memory.bytes + buffer.streamed * LINE_BYTES, lines);
    asm volatile("" : : "r"(sum));
    buffer.streamed += lines;
    return lines;
}
