#include "buffers.h"

#include <algorithm>
#include <chrono>

#include "chase_cycle.h"
#include "fill.h"
#include "options.h"
#include "sweep.h"

namespace {

// A calibrated buffer's K = 1 run takes about this long: long enough for the clock and the
// chains' start to vanish in it, short enough that many samples fit between disturbances.
constexpr double TARGET_K1_SECONDS = 0.002;
constexpr std::uint32_t FIRST_CALIBRATION_STEPS = 1024;

// Receives every sweep's sum, so that no sweep can be left out by the compiler.
volatile std::uint32_t sweep_sink;

bool bytes_kernel_fits(std::uint64_t size)
{
    return (size & (size - 1)) == 0 && size <= (std::uint64_t{1} << 32);
}

// Doubles the steps of a K = 1 run until it takes a tenth of the target, then scales. Each
// length is timed a few times and the shortest taken: a disturbance only lengthens a run,
// and one preempted probe must not cut the steps of a whole buffer.
std::uint32_t calibrated_steps(Buffer& buffer)
{
    constexpr int PROBES = 3;
    Cell probe{0, 1, {}, 0, 0, false};
    for (std::uint64_t steps = FIRST_CALIBRATION_STEPS; steps < UINT32_MAX; steps *= 2) {
        buffer.steps = static_cast<std::uint32_t>(steps);
        double seconds = time_cell(buffer, probe);
        for (int again = 1; again < PROBES; ++again) {
            seconds = std::min(seconds, time_cell(buffer, probe));
        }
        if (seconds >= TARGET_K1_SECONDS / 10) {
            const double scaled = static_cast<double>(steps) * TARGET_K1_SECONDS / seconds;
            return scaled >= UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(scaled) + 1;
        }
    }
    return UINT32_MAX;
}

}  // namespace

double time_cell(const Buffer& buffer, Cell& cell)
{
    sweep_sink = sum_bytes(buffer.memory.bytes, buffer.size_bytes);
    // CLOCK_MONOTONIC on Linux; on Windows MinGW's clock_gettime reads the performance
    // counter, in steps of 100 ns or less: both fine enough for runs of about 2 ms.
    using Clock = std::chrono::steady_clock;
    Clock::time_point start;
    Clock::time_point end;
    if (buffer.kernel == Kernel::bytes) {
        const RunTimeBuffer bytes{buffer.memory.bytes,
                                  static_cast<std::uint32_t>(buffer.size_bytes - 1), buffer.steps};
        const ByteChains kernel = byte_chains(cell.k);
        start = Clock::now();
        cell.checksum = kernel(bytes);
        end = Clock::now();
    } else {
        const ChaseChains kernel = chase_chains(cell.k);
        const std::uint64_t* starts = buffer.chase_starts[cell.k - 1].data();
        start = Clock::now();
        cell.checksum = kernel(buffer.memory.bytes, starts, buffer.steps);
        end = Clock::now();
    }
    return std::chrono::duration<double>(end - start).count();
}

bool set_up_buffers(MapRun& run, std::string& failure)
{
    const Settings& settings = run.settings;
    std::uint64_t allocated = 0;
    const std::uint64_t available = available_memory();
    for (std::uint64_t size : settings.sizes) {
        for (Kernel kernel : settings.kernels) {
            if (kernel == Kernel::bytes && !bytes_kernel_fits(size))
                continue;
            for (PageSize pages : settings.pages) {
                if (interrupted())
                    return false;
                Buffer buffer;
                buffer.kernel = kernel;
                buffer.pages = pages;
                buffer.size_bytes = size;
                const std::string what = "cannot allocate " + size_text(size) + " with " +
                                         (pages == PageSize::large ? "2 MiB" : "4 KiB") + " pages";
                if (available > 0 && allocated + size > available) {
                    failure = what + ": only " + size_text(available - allocated) +
                              " of memory is available";
                    return false;
                }
                buffer.memory = allocate_buffer(size, pages);
                if (buffer.memory.bytes == nullptr) {
                    failure = what + ": " + buffer.memory.error;
                    return false;
                }
                allocated += buffer.memory.mapped_bytes;
                if (kernel == Kernel::bytes) {
                    fill_with_generator(buffer.memory.bytes, size);
                } else {
                    const std::vector<std::uint32_t> cycle =
                        lay_chase_cycle(buffer.memory.bytes, size, settings.seed);
                    buffer.chase_starts.resize(MAX_CHAINS);
                    for (std::uint32_t k : settings.chains) {
                        buffer.chase_starts[k - 1] = chase_starts(cycle, k);
                    }
                    buffer.chase_starts[0] = chase_starts(cycle, 1);
                }
                buffer.large_page_fraction = large_page_fraction(buffer.memory, size);
                buffer.steps = settings.steps != 0 ? settings.steps : calibrated_steps(buffer);
                const std::size_t index = run.buffers.size();
                run.buffers.push_back(std::move(buffer));
                for (std::uint32_t k : settings.chains) {
                    run.cells.push_back(Cell{index, k, {}, 0, 0, false});
                }
            }
        }
    }
    return true;
}

void release_buffers(MapRun& run)
{
    for (Buffer& buffer : run.buffers)
        release_buffer(buffer.memory);
}
