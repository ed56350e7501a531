#include "run/buffers.h"

#include <algorithm>
#include <iterator>

#include "chase_chains.h"
#include "chase_cycle.h"
#include "fill.h"
#include "run/timed_run.h"
#include "system/context.h"
#include "system/system.h"
#include "units.h"

namespace {

// A buffer is set up in pieces, so that an interrupt stops it within one. Its pages come from
// the system at their first touch, a page fault each, slow in a virtual machine
// (docs/performance.md, run 23): they are touched first, in order, TOUCH_PIECE_BYTES at a time,
// where the layout's random writes would touch them in no order, many in each of its pieces.
// The bytes kernel's buffer is then filled FILL_PIECE_BYTES at a time.
constexpr std::size_t TOUCH_PIECE_BYTES = std::size_t{1} << 20;
constexpr std::size_t FILL_PIECE_BYTES = std::size_t{1} << 24;

// Fills the bytes kernel's buffer as fill_with_generator does, unless interrupted first.
void fill_until_interrupted(unsigned char* bytes, std::size_t size)
{
    std::uint32_t x = 0;
    for (std::size_t done = 0; done < size && !interrupted(); done += FILL_PIECE_BYTES)
        x = fill_with_generator_from(bytes + done, std::min(FILL_PIECE_BYTES, size - done), x);
}

// The steps of every cell of the buffer just set up: --steps, or a calibration. Only the first
// CPU's cells without load are calibrated; the others take their steps, so that the CPUs of
// --cpus run alike and a load level changes nothing but the load. The bytes kernel's chains
// all take the steps of its K = 1, as in mlp8 and mlp256; a running walk those of warm K = 1.
// Stops at an interrupt, leaving the cells after it without steps.
void choose_steps(MapRun& run, std::size_t first_cell)
{
    const std::size_t index = run.cells[first_cell].buffer_index;
    Buffer& buffer = run.buffers[index];
    const std::size_t calibrated_buffer = index - buffer.cpu_slot;
    std::uint32_t bytes_steps = 0;
    for (std::size_t i = first_cell; i < run.cells.size() && !interrupted(); ++i) {
        Cell& cell = run.cells[i];
        const auto source = std::find_if(run.cells.begin(), run.cells.end(), [&](const Cell& c) {
            return c.buffer_index == calibrated_buffer && c.load_level == 0 && c.k == cell.k &&
                   c.walk == (cell.walk == Walk::running ? Walk::warm : cell.walk);
        });
        if (run.settings.steps != 0)
            cell.steps = run.settings.steps;
        else if (&*source != &cell)
            cell.steps = source->steps;
        else if (buffer.kernel == Kernel::chase)
            cell.steps = calibrate_cell(buffer, cell, run.settings.sample_s);
        else if (bytes_steps == 0)
            cell.steps = bytes_steps = calibrate_cell(buffer, cell, run.settings.sample_s);
        else
            cell.steps = bytes_steps;
    }
}

// Sets up one buffer of the plan for one CPU, with its cells; stops at an interrupt, or with
// the reason in `failure` when the memory cannot be had. An interrupted buffer may stay among
// the run's, without all its steps.
SetUpEnd set_up_buffer(MapRun& run, const PlannedBuffer& planned, std::size_t slot,
                       std::uint64_t& allocated_bytes, std::string& failure)
{
    const Settings& settings = run.settings;
    const std::uint64_t available_bytes = settings.available_bytes;
    const std::uint64_t size_bytes = planned.size_bytes;
    Buffer buffer;
    buffer.kernel = planned.kernel;
    buffer.pages = planned.pages;
    buffer.size_bytes = size_bytes;
    buffer.cpu_slot = slot;
    buffer.vector_form = settings.vector_form;
    buffer.node = memory_node(settings, run.context.nodes, slot);
    const std::string what =
        "cannot allocate " + size_text(size_bytes) + " with " + page_size_text(planned.pages) +
        " pages" + (buffer.node == ANY_NODE ? "" : " on node " + std::to_string(buffer.node));
    const std::uint64_t needed_bytes = buffer_footprint(size_bytes, planned.kernel, settings);
    if (available_bytes > 0 && allocated_bytes + needed_bytes > available_bytes) {
        failure = what + ": only " + size_text(available_bytes - allocated_bytes) +
                  " of memory is available";
        return SetUpEnd::memory_unavailable;
    }
    buffer.memory = allocate_buffer(size_bytes, planned.pages, buffer.node);
    // The measuring CPU's own node is where its first touch puts the pages anyway: where the
    // system refuses the binding (a container without CAP_SYS_NICE), that node is still measured.
    if (buffer.memory.bytes == nullptr && settings.node == ANY_NODE && buffer.node != ANY_NODE)
        buffer.memory = allocate_buffer(size_bytes, planned.pages);
    if (buffer.memory.bytes == nullptr) {
        failure = what + ": " + buffer.memory.error;
        return SetUpEnd::memory_unavailable;
    }
    allocated_bytes += buffer.memory.mapped_bytes + (needed_bytes - size_bytes);
    // Each step returns at once when an interrupt stopped the one before.
    touch_until_interrupted(buffer.memory.bytes, size_bytes);
    if (planned.kernel == Kernel::bytes) {
        fill_until_interrupted(buffer.memory.bytes, size_bytes);
    } else {
        buffer.cycle = lay_chase_cycle(buffer.memory.bytes, size_bytes, settings.seed, interrupted);
        buffer.replay_lines = replay_lines(size_bytes, run.replay_bytes);
        if (restores_after_writes(settings) && !interrupted())
            buffer.successors = successors_of(buffer.cycle);
    }
    if (interrupted()) {
        release_buffer(buffer.memory);
        return SetUpEnd::interrupted;
    }
    buffer.large_page_fraction = large_page_fraction(buffer.memory, size_bytes);
    if (buffer.node != ANY_NODE)
        buffer.node_fraction = node_fraction(buffer.memory, size_bytes, buffer.node);
    const std::size_t first_cell = run.cells.size();
    add_cells(run, planned, run.buffers.size());
    run.buffers.push_back(std::move(buffer));
    choose_steps(run, first_cell);
    return interrupted() ? SetUpEnd::interrupted : SetUpEnd::all;
}

// Takes back the last buffers and their cells.
void drop_last_buffers(MapRun& run, std::size_t count)
{
    for (; count > 0; --count) {
        const std::size_t last = run.buffers.size() - 1;
        release_buffer(run.buffers[last].memory);
        run.buffers.pop_back();
        while (!run.cells.empty() && run.cells.back().buffer_index == last)
            run.cells.pop_back();
    }
}

}  // namespace

void touch_until_interrupted(unsigned char* bytes, std::size_t size)
{
    volatile unsigned char* pages = bytes;
    for (std::size_t piece = 0; piece < size && !interrupted(); piece += TOUCH_PIECE_BYTES) {
        for (std::size_t page = piece; page < std::min(size, piece + TOUCH_PIECE_BYTES);
             page += SMALL_PAGE_BYTES)
            pages[page] = 0;
    }
}

void add_cells(MapRun& run, const PlannedBuffer& planned, std::size_t buffer_index)
{
    const Settings& settings = run.settings;
    for (std::size_t level = 0; level < load_levels(settings); ++level) {
        for (std::uint32_t k : chain_counts(planned.kernel, settings)) {
            Cell cell;
            cell.buffer_index = buffer_index;
            cell.load_level = level;
            cell.k = k;
            run.cells.push_back(std::move(cell));
        }
        if (has_running_walk(planned, run.replay_bytes, settings.chains)) {
            Cell running;
            running.buffer_index = buffer_index;
            running.load_level = level;
            running.k = 1;
            running.walk = Walk::running;
            run.cells.push_back(std::move(running));
        }
        if (planned.kernel == Kernel::chase) {
            for (Walk ceiling : ceiling_walks(settings)) {
                Cell cell;
                cell.buffer_index = buffer_index;
                cell.load_level = level;
                cell.k = 1;
                cell.walk = ceiling;
                run.cells.push_back(std::move(cell));
            }
        }
    }
}

std::vector<Walk> ceiling_walks(const Settings& settings)
{
    std::vector<Walk> walks;
    for (const WalkKind& kind : WALKS) {
        if (kind.action == WalkAction::reads)
            walks.push_back(kind.walk);
    }
    walks.insert(walks.end(), settings.write_walks.begin(), settings.write_walks.end());
    return walks;
}

bool restores_after_writes(const Settings& settings)
{
    return std::any_of(settings.write_walks.begin(), settings.write_walks.end(), is_streaming);
}

std::uint64_t buffer_footprint(std::uint64_t size_bytes, Kernel kernel, const Settings& settings)
{
    if (kernel != Kernel::chase)
        return size_bytes;
    const std::uint64_t line_numbers_bytes = size_bytes / LINE_BYTES * 4;
    return size_bytes + line_numbers_bytes * (restores_after_writes(settings) ? 2 : 1);
}

std::vector<std::uint32_t> chain_counts(Kernel kernel, const Settings& settings)
{
    std::vector<std::uint32_t> counts = settings.chains;
    if (kernel == Kernel::bytes)
        counts.erase(std::upper_bound(counts.begin(), counts.end(), MAX_CHAINS), counts.end());
    return counts;
}

bool has_running_walk(const PlannedBuffer& buffer, std::uint64_t replay_bytes,
                      const std::vector<std::uint32_t>& chains)
{
    return buffer.kernel == Kernel::chase && replay_lines(buffer.size_bytes, replay_bytes) > 0 &&
           std::find(chains.begin(), chains.end(), 1U) != chains.end();
}

std::size_t cells_per_level(const PlannedBuffer& buffer, const Settings& settings,
                            std::uint64_t replay_bytes)
{
    return chain_counts(buffer.kernel, settings).size() +
           (has_running_walk(buffer, replay_bytes, settings.chains) ? 1 : 0) +
           (buffer.kernel == Kernel::chase ? ceiling_walks(settings).size() : 0);
}

int memory_node(const Settings& settings, const std::vector<MemoryNode>& nodes, std::size_t slot)
{
    if (nodes.size() < 2)
        return ANY_NODE;
    return settings.node != ANY_NODE ? settings.node : node_of_cpu(settings.cpus[slot], nodes);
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

SetUpEnd set_up_buffers(MapRun& run, std::string& failure)
{
    const std::vector<int>& cpus = run.settings.cpus;
    std::uint64_t allocated = 0;
    SetUpEnd end = SetUpEnd::all;
    for (const PlannedBuffer& planned : plan_buffers(run.settings)) {
        // Each CPU of --cpus sets up its own buffer, so that its pages are its own where the
        // system places pages at their first touch.
        const std::size_t kept = run.buffers.size();
        for (std::size_t slot = 0; end == SetUpEnd::all && slot < cpus.size(); ++slot) {
            const std::string pin_error = cpus.size() > 1 ? pin_to_cpu(cpus[slot]) : "";
            if (!pin_error.empty()) {
                failure = "cannot run on CPU " + std::to_string(cpus[slot]) + ": " + pin_error;
                end = SetUpEnd::cpu_unavailable;
            } else if (interrupted()) {
                end = SetUpEnd::interrupted;
            } else {
                end = set_up_buffer(run, planned, slot, allocated, failure);
            }
        }
        if (end != SetUpEnd::all) {
            // A size is measured on every CPU or on none.
            drop_last_buffers(run, run.buffers.size() - kept);
            break;
        }
    }
    if (cpus.size() > 1)
        pin_to_cpu(cpus.front());
    return end;
}

void release_buffers(MapRun& run)
{
    for (Buffer& buffer : run.buffers)
        release_buffer(buffer.memory);
}
