// Sets up the buffers of a run before anything is timed: allocation with the page size asked
// for, contents for the kernel, what backs them, and the steps of every cell.
#pragma once

#include <string>
#include <vector>

#include "map_run.h"

// One buffer a run will set up.
struct PlannedBuffer {
    std::uint64_t size_bytes = 0;
    Kernel kernel = Kernel::chase;
    PageSize pages = PageSize::small;
};

// The buffers of a run, in the order they are set up: per size (smallest first), kernel and
// page size, without the sizes the bytes kernel does not take.
std::vector<PlannedBuffer> plan_buffers(const Settings& settings);

// A replayed chase buffer is measured warm at every K and running at K = 1 as well (timed_run.h):
// a short run after the replay reads what the caches can hold, a walk that keeps going reads
// what the other work on a shared cache leaves of the buffer between its visits, and on a
// shared machine the two can differ several times over. A buffer that is not replayed is
// walked on before every visit: warm and running are one.
bool has_running_walk(const PlannedBuffer& buffer, std::uint64_t replay_bytes,
                      const std::vector<std::uint32_t>& chains);

// The ceilings of a chase buffer, at every load level: the independent and the streaming
// reads, then the writes of --writes.
std::vector<Walk> ceiling_walks(const Settings& settings);

// Whether streaming writes run: they overwrite whole lines, so a chase buffer then keeps its
// lines' successors to give the lines their chase addresses back.
bool restores_after_writes(const Settings& settings);

// The chain counts of a buffer of the kernel: the settings', up to MAX_CHAINS for the bytes
// kernel, whose instances are mlp8's and mlp256's.
std::vector<std::uint32_t> chain_counts(Kernel kernel, const Settings& settings);

// The cells of a buffer at one load level: one per chain count, its running walk, and for the
// chase kernel its ceilings.
std::size_t cells_per_level(const PlannedBuffer& buffer, const Settings& settings,
                            std::uint64_t replay_bytes);

// Adds the cells of the buffer at buffer_index, planned so, to the run: at each load level one
// per chain count, its running walk, and for the chase kernel its ceilings.
void add_cells(MapRun& run, const PlannedBuffer& planned, std::size_t buffer_index);

// The memory node of the buffers that settings.cpus[slot] measures, where the machine has more
// than one: --node, else that CPU's own. ANY_NODE with one node, or a CPU of no known node.
int memory_node(const Settings& settings, const std::vector<MemoryNode>& nodes, std::size_t slot);

// How the setup of a run's buffers ended: all of them set up, or stopped by an interrupt, by
// memory that could not be had, or by a CPU of --cpus that it could not run on.
enum class SetUpEnd { all, interrupted, memory_unavailable, cpu_unavailable };

// Sets up a buffer per size, kernel, page size and measuring CPU (in that order, smallest size
// first), and a cell per load level and chain count. Stops at the first size that cannot be had,
// with one line naming it and the reason in `failure`; the buffers set up before it stay, so that
// they can still be measured.
SetUpEnd set_up_buffers(MapRun& run, std::string& failure);

void release_buffers(MapRun& run);

// Writes a byte in each 4 KiB page of new memory, in order, unless interrupted first: the
// system backs each page at its first touch, a fault each, fastest taken in order.
void touch_until_interrupted(unsigned char* bytes, std::size_t size);

// The memory a buffer holds: its bytes, and for the chase kernel the cycle's order beside it
// (four bytes a line, a sixteenth more), and as much again for the lines' successors where
// streaming writes run.
std::uint64_t buffer_footprint(std::uint64_t size_bytes, Kernel kernel, const Settings& settings);

// Whether the bytes kernel takes a buffer of this size: a power of two, up to 4 GiB, whose
// mask fits its 32-bit states.
bool bytes_kernel_fits(std::uint64_t size);
