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

// Sets up a buffer per size, kernel, page size and measuring CPU (in that order, smallest size
// first), and a cell per load level and chain count. Stops at the first size that cannot be had,
// with one line naming it and the reason in `failure`; the buffers set up before it stay, so that
// they can still be measured. Returns false then, or when interrupted.
bool set_up_buffers(MapRun& run, std::string& failure);

void release_buffers(MapRun& run);

// The memory a buffer holds: its bytes, and for the chase kernel the cycle's order beside it
// (four bytes a line, a sixteenth more).
std::uint64_t buffer_footprint(std::uint64_t size_bytes, Kernel kernel);

// Whether the bytes kernel takes a buffer of this size: a power of two, up to 4 GiB, whose
// mask fits its 32-bit states.
bool bytes_kernel_fits(std::uint64_t size);
