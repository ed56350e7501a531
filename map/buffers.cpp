#include "buffers.h"

#include "chase_chains.h"
#include "chase_cycle.h"
#include "fill.h"
#include "timed_run.h"
#include "units.h"

namespace {

// The steps of every cell of the buffer just set up: --steps, or a calibration per chase cell.
// The bytes kernel's chains all take the steps of its K = 1, as in mlp8 and mlp256.
void choose_steps(MapRun& run, std::size_t first_cell)
{
    Buffer& buffer = run.buffers[run.cells[first_cell].buffer];
    std::uint32_t bytes_steps = 0;
    for (std::size_t index = first_cell; index < run.cells.size(); ++index) {
        Cell& cell = run.cells[index];
        if (run.settings.steps != 0)
            cell.steps = run.settings.steps;
        else if (buffer.kernel == Kernel::chase)
            cell.steps = calibrate_cell(buffer, cell, run.settings.sample_s);
        else if (bytes_steps == 0)
            cell.steps = bytes_steps = calibrate_cell(buffer, cell, run.settings.sample_s);
        else
            cell.steps = bytes_steps;
    }
}

}  // namespace

std::uint64_t buffer_footprint(std::uint64_t size_bytes, Kernel kernel)
{
    return size_bytes + (kernel == Kernel::chase ? size_bytes / CHASE_LINE_BYTES * 4 : 0);
}

bool bytes_kernel_fits(std::uint64_t size)
{
    return (size & (size - 1)) == 0 && size <= (std::uint64_t{1} << 32);
}

std::vector<PlannedBuffer> plan_buffers(const Settings& settings)
{
    std::vector<PlannedBuffer> plan;
    for (std::uint64_t size : settings.sizes) {
        for (Kernel kernel : settings.kernels) {
            if (kernel == Kernel::bytes && !bytes_kernel_fits(size))
                continue;
            for (PageSize pages : settings.pages)
                plan.push_back({size, kernel, pages});
        }
    }
    return plan;
}

bool set_up_buffers(MapRun& run, std::string& failure)
{
    const Settings& settings = run.settings;
    const std::uint64_t available = settings.available_bytes;
    std::uint64_t allocated = 0;
    for (const PlannedBuffer& planned : plan_buffers(settings)) {
        if (interrupted())
            return false;
        Buffer buffer;
        buffer.kernel = planned.kernel;
        buffer.pages = planned.pages;
        buffer.size_bytes = planned.size_bytes;
        const std::uint64_t size = planned.size_bytes;
        const std::string what = "cannot allocate " + size_text(size) + " with " +
                                 page_size_text(planned.pages) + " pages";
        const std::uint64_t needed = buffer_footprint(size, planned.kernel);
        if (available > 0 && allocated + needed > available) {
            failure =
                what + ": only " + size_text(available - allocated) + " of memory is available";
            return false;
        }
        buffer.memory = allocate_buffer(size, planned.pages);
        if (buffer.memory.bytes == nullptr) {
            failure = what + ": " + buffer.memory.error;
            return false;
        }
        allocated += buffer.memory.mapped_bytes + (needed - size);
        if (planned.kernel == Kernel::bytes) {
            fill_with_generator(buffer.memory.bytes, size);
        } else {
            buffer.cycle = lay_chase_cycle(buffer.memory.bytes, size, settings.seed);
            buffer.replay_lines = replay_lines(size, run.replay_bytes);
        }
        buffer.large_page_fraction = large_page_fraction(buffer.memory, size);
        const std::size_t first_cell = run.cells.size();
        for (std::uint32_t k : settings.chains) {
            Cell cell;
            cell.buffer = run.buffers.size();
            cell.k = k;
            run.cells.push_back(std::move(cell));
        }
        run.buffers.push_back(std::move(buffer));
        choose_steps(run, first_cell);
    }
    return true;
}

void release_buffers(MapRun& run)
{
    for (Buffer& buffer : run.buffers)
        release_buffer(buffer.memory);
}
