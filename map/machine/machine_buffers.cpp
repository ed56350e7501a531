/*
 * Allocates and lays out the buffers inside the crew's slots, where each slot writes only its own
 * element of `buffers` and `errors`, both sized beforehand. Failures are gathered per slot and
 * looked at after the crew's run.
 */
#include "machine/machine_buffers.h"

#include "chase_cycle.h"
#include "memory_units.h"
#include "units.h"

std::string set_up_machine_buffers(Crew& crew, const std::vector<int>& cpus,
                                   std::vector<MachineBuffer>& buffers, std::uint64_t size_bytes,
                                   PageSize pages, std::uint64_t seed)
{
    buffers = std::vector<MachineBuffer>(cpus.size());
    std::vector<std::string> errors(cpus.size());
    run_on_crew(crew, [&](std::size_t slot) {
        MachineBuffer& buffer = buffers[slot];
        buffer.size_bytes = size_bytes;
        buffer.memory = allocate_buffer(size_bytes, pages);
        if (buffer.memory.bytes == nullptr) {
            errors[slot] = buffer.memory.error;
            return;
        }
        // A seed of each CPU's own: the chains of two CPUs walk no common order.
        buffer.cycle = lay_chase_cycle(buffer.memory.bytes, size_bytes, seed + slot, interrupted);
    });
    // The lowest failing slot is the one reported, whichever failed first in time; the buffers
    // that did succeed are released with it.
    for (std::size_t slot = 0; slot < cpus.size(); ++slot) {
        if (!errors[slot].empty()) {
            release_machine_buffers(buffers);
            return "cannot allocate CPU " + std::to_string(cpus[slot]) + "'s " +
                   size_text(size_bytes) + " buffer: " + errors[slot];
        }
    }
    return "";
}

void release_machine_buffers(std::vector<MachineBuffer>& buffers)
{
    for (MachineBuffer& buffer : buffers)
        release_buffer(buffer.memory);
    buffers.clear();
}

std::uint64_t machine_buffer_footprint(std::uint64_t size_bytes)
{
    // 256 MiB at 64 bytes a line is 4194304 lines, whose order takes another 16 MiB: 272 MiB in
    // all.
    return size_bytes + size_bytes / LINE_BYTES * sizeof(std::uint32_t);
}
