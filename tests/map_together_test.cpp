// CPUs measuring together: a timed run that ends before another keeps its CPU at the same work,
// untimed, until the other has ended, so that every run is timed while all the others work,
// and the work it goes on with leaves the buffer as a walk that never stopped would: its
// positions moved on, its chase lines whole.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "run/buffers.h"
#include "run/timed_run.h"
#include "run/together.h"
#include "units.h"
#include "vector_forms.h"

namespace {

using Clock = std::chrono::steady_clock;

// The shorter run's buffer, of more lines than its work beside a longer run moves on, and a
// small one for the longer run.
constexpr std::size_t SHORT_BUFFER = 0;
constexpr std::size_t LONG_BUFFER = 1;
constexpr std::uint32_t SHORT_STEPS = 1024;

MapRun two_buffers()
{
    MapRun run;
    run.settings.sizes = {16 * MIB, 64 * KIB};
    run.settings.pages = {PageSize::small};
    run.settings.kernels = {Kernel::chase};
    run.settings.chains = {1};
    run.settings.steps = 100;
    run.settings.write_walks = {Walk::writes, Walk::nontemporal_writes, Walk::line_writes};
    run.settings.cpus = {0};
    // A form with non-temporal stores, which plain lacks.
    run.settings.vector_form = widest_vector_form();
    return run;
}

Cell cell_of(std::size_t buffer, Walk walk, std::uint32_t steps)
{
    Cell cell;
    cell.buffer_index = buffer;
    cell.k = 1;
    cell.walk = walk;
    cell.steps = steps;
    return cell;
}

// Where the cell's walk stands on its buffer: the chains' and cycle-order ceilings' walk, or
// the streams' line.
std::uint64_t position_of(const Buffer& buffer, Walk walk)
{
    return walk_kind(walk).order == WalkOrder::address ? buffer.streamed : buffer.walked;
}

// Whether every line holds the address of its successor on the cycle.
bool cycle_whole(const Buffer& buffer)
{
    const std::uint64_t lines = buffer.cycle.size();
    for (std::uint64_t at = 0; at < lines; ++at) {
        const unsigned char* line =
            buffer.memory.bytes + std::uint64_t{buffer.cycle[at]} * LINE_BYTES;
        const unsigned char* next =
            buffer.memory.bytes + std::uint64_t{buffer.cycle[(at + 1) % lines]} * LINE_BYTES;
        if (*reinterpret_cast<const unsigned char* const*>(line) != next)
            return false;
    }
    return true;
}

}  // namespace

// Two CPUs' runs start together at the gate, the other's far longer: the shorter one's CPU
// returns only once the other's run has ended.
TEST(CpusTogether, ARunThatEndsFirstReturnsOnlyOnceTheOthersHaveEnded)
{
    MapRun run = two_buffers();
    std::string failure;
    ASSERT_EQ(set_up_buffers(run, failure), SetUpEnd::all) << failure;
    Cell short_cell = cell_of(SHORT_BUFFER, Walk::warm, SHORT_STEPS);
    Cell long_cell = cell_of(LONG_BUFFER, Walk::warm, 1000000);
    StartGate gate;
    gate.parties = 2;
    TimedRun long_run;
    std::thread other([&] { long_run = time_cell(run.buffers[LONG_BUFFER], long_cell, &gate); });
    const Clock::time_point called = Clock::now();
    time_cell(run.buffers[SHORT_BUFFER], short_cell, &gate);
    const double returned_s = std::chrono::duration<double>(Clock::now() - called).count();
    other.join();
    EXPECT_GE(returned_s, long_run.seconds);
    release_buffers(run);
}

// After its run a CPU goes on with the same work, from where its run left the buffer, in
// pieces of a sixteenth of its steps, for as long as another CPU's run goes on (here one that
// ends a millisecond after it), for every kind of walk; the writes leave the chase lines as
// they found them.
TEST(CpusTogether, ARunThatEndsFirstKeepsItsCpuAtTheSameWork)
{
    MapRun run = two_buffers();
    std::string failure;
    ASSERT_EQ(set_up_buffers(run, failure), SetUpEnd::all) << failure;
    Buffer& buffer = run.buffers[SHORT_BUFFER];
    const std::uint64_t lines = buffer.cycle.size();
    for (Walk walk : {Walk::warm, Walk::independent, Walk::streaming, Walk::prefetched_streaming,
                      Walk::writes, Walk::nontemporal_writes, Walk::line_writes}) {
        Cell cell = cell_of(SHORT_BUFFER, walk, SHORT_STEPS);
        const std::uint64_t start = position_of(buffer, walk);
        StartGate gate;
        gate.parties = 2;
        Clock::time_point other_ended;
        std::thread other([&] {
            pass_gate(gate);
            while (gate.running.load() != 1)
                std::this_thread::yield();
            const Clock::time_point until = Clock::now() + std::chrono::milliseconds(1);
            while (Clock::now() < until)
                std::this_thread::yield();
            other_ended = Clock::now();
            end_timed_run(gate);
        });
        time_cell(buffer, cell, &gate);
        const Clock::time_point returned = Clock::now();
        other.join();

        const char* name = walk_name(walk);
        EXPECT_GE(returned, other_ended) << name;
        // The walk moved on past the timed run's steps by whole pieces of a sixteenth of them,
        // modulo the cycle: on a busy machine the other thread may come late, and the work
        // beside it go round the buffer more than once.
        const std::uint64_t moved = (position_of(buffer, walk) + lines - start) % lines;
        EXPECT_NE(moved, SHORT_STEPS % lines) << name;
        EXPECT_EQ((moved + lines - SHORT_STEPS) % (SHORT_STEPS / 16), 0u) << name;
        EXPECT_TRUE(cycle_whole(buffer)) << name;
    }
    release_buffers(run);
}

// A CPU alone, with no gate, times its run and returns: nothing goes on after it.
TEST(CpusTogether, ARunWithoutAGateMovesItsBufferOnByItsOwnSteps)
{
    MapRun run = two_buffers();
    std::string failure;
    ASSERT_EQ(set_up_buffers(run, failure), SetUpEnd::all) << failure;
    for (Walk walk : {Walk::warm, Walk::streaming, Walk::writes}) {
        Buffer& buffer = run.buffers[SHORT_BUFFER];
        Cell cell = cell_of(SHORT_BUFFER, walk, SHORT_STEPS);
        const std::uint64_t start = position_of(buffer, walk);
        time_cell(buffer, cell, nullptr);
        EXPECT_EQ(position_of(buffer, walk), (start + SHORT_STEPS) % buffer.cycle.size())
            << walk_name(walk);
        EXPECT_TRUE(cycle_whole(buffer)) << walk_name(walk);
    }
    release_buffers(run);
}
