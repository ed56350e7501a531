#include "run/timed_run.h"

#include <algorithm>
#include <chrono>

#include "chase_chains.h"
#include "chase_cycle.h"
#include "line_reads.h"
#include "line_sweeps.h"
#include "run/kernel_table.h"
#include "run/load.h"
#include "sweep.h"
#include "system/system.h"

namespace {

constexpr std::uint32_t FIRST_PROBE_STEPS = 64;
constexpr int PROBES_PER_LENGTH = 3;

// Receives every sweep's and replay's sum, so that the compiler cannot leave them out; one per
// thread, since the CPUs of --cpus prepare their buffers at once.
thread_local volatile std::uint64_t warm_sink;

// Where a chain of the cell stands on the cycle: the buffer's walk has gone on since its start.
std::uint64_t chain_position(const Buffer& buffer, const Cell& cell, std::uint32_t chain)
{
    const std::uint64_t lines = buffer.cycle.size();
    return (chain_start(lines, cell.k, chain) + buffer.walked) % lines;
}

// Sets cell.offsets to the byte offsets where the cell's chains stand.
void place_chains(const Buffer& buffer, Cell& cell)
{
    cell.offsets.resize(cell.k);
    for (std::uint32_t j = 0; j < cell.k; ++j)
        cell.offsets[j] = std::uint64_t{buffer.cycle[chain_position(buffer, cell, j)]} * LINE_BYTES;
}

// The powers of two from 1 to 2^31 nearest to `value` on a logarithmic scale, and the least
// not below it; plain arithmetic, so that the program needs no mathematics library.
constexpr std::uint64_t LARGEST_STEPS = std::uint64_t{1} << 31;

std::uint64_t power_of_two_at_least(double value)
{
    std::uint64_t power = 1;
    while (power < LARGEST_STEPS && static_cast<double>(power) < value)
        power *= 2;
    return power;
}

std::uint64_t nearest_power_of_two(double value)
{
    constexpr double SQRT_2 = 1.4142135623730951;
    std::uint64_t power = 1;
    while (power < LARGEST_STEPS && static_cast<double>(power) * SQRT_2 < value)
        power *= 2;
    return power;
}

// Touches the lines of the buffer in the order the cell's chains walked them, oldest first,
// ending where the chains stand; returns their sum so that no touch can be left out.
std::uint64_t replay_last_walk(const Buffer& buffer, Cell& cell)
{
    const std::uint64_t lines = buffer.cycle.size();
    const std::uint64_t depth = buffer.replay_lines / cell.k;
    // Each chain's cycle position, from `depth` steps back.
    cell.replay_positions.resize(cell.k);
    for (std::uint32_t j = 0; j < cell.k; ++j)
        cell.replay_positions[j] =
            (chain_position(buffer, cell, j) + lines - depth % lines) % lines;
    std::uint64_t sum = 0;
    for (std::uint64_t step = 0; step < depth; ++step) {
        for (std::uint64_t& position : cell.replay_positions) {
            const unsigned char* line =
                buffer.memory.bytes + std::uint64_t{buffer.cycle[position]} * LINE_BYTES;
            sum += *reinterpret_cast<const std::uint64_t*>(line);
            position = position + 1 == lines ? 0 : position + 1;
        }
    }
    return sum;
}

// Reads `count` lines from line `first` of a buffer of `lines`, going round it as often as it
// takes: `read(from, n)` reads n lines from `from` on, none past the end. The sum of what they
// read.
template <typename ReadLines>
std::uint64_t go_round(std::uint64_t lines, std::uint64_t first, std::uint64_t count,
                       const ReadLines& read)
{
    std::uint64_t sum = 0;
    while (count > 0) {
        const std::uint64_t now = std::min(count, lines - first);
        sum += read(first, now);
        first = (first + now) % lines;
        count -= now;
    }
    return sum;
}

// The same for the accesses in the cycle's order, whose lines are announced READ_AHEAD_LINES
// positions ahead (line_reads.h): `access(at, ahead, n)` makes n accesses from cycle position
// `at`, announcing those from position `ahead` on, neither of them past the cycle's end.
template <typename Access>
std::uint64_t go_round_ahead(const Buffer& buffer, std::uint64_t position, std::uint64_t count,
                             const Access& access)
{
    const std::uint64_t lines = buffer.cycle.size();
    std::uint64_t ahead = (position + READ_AHEAD_LINES) % lines;
    std::uint64_t sum = 0;
    while (count > 0) {
        const std::uint64_t now = std::min({count, lines - position, lines - ahead});
        sum += access(buffer.cycle.data() + position, buffer.cycle.data() + ahead, now);
        position = (position + now) % lines;
        ahead = (ahead + now) % lines;
        count -= now;
    }
    return sum;
}

// Lines of the buffer in the cycle's order from cycle position `position`.
std::uint64_t read_in_cycle_order(const Buffer& buffer, std::uint64_t position, std::uint64_t count)
{
    return go_round_ahead(
        buffer, position, count,
        [&buffer](const std::uint32_t* at, const std::uint32_t* ahead, std::uint64_t n) {
            return read_lines_in_order(buffer.memory.bytes, at, ahead, n);
        });
}

// Lines of the buffer in address order from line `line`, with `read` (looked up before, so
// that no timed run holds the lookup).
std::uint64_t stream_from(const Buffer& buffer, StreamReads read, std::uint64_t line,
                          std::uint64_t count)
{
    return go_round(buffer.cycle.size(), line, count,
                    [&buffer, read](std::uint64_t from, std::uint64_t n) {
                        return read(buffer.memory.bytes + from * LINE_BYTES, n);
                    });
}

// What every write stores: zeros, which a chase line holds beside its address, so that the
// lines read the same, and the reads' sums stay, whatever wrote them before.
constexpr std::uint64_t WRITTEN_WORD = 0;

// Writes the lines of the buffer in address order from line `line`, with `write`.
void stream_writes_from(Buffer& buffer, StreamWrites write, std::uint64_t line, std::uint64_t count)
{
    go_round(buffer.cycle.size(), line, count,
             [&buffer, write](std::uint64_t from, std::uint64_t n) {
                 write(buffer.memory.bytes + from * LINE_BYTES, n, WRITTEN_WORD);
                 return std::uint64_t{0};
             });
}

// Gives the lines that stream_writes_from() wrote their chase addresses back: each line once,
// however often a run went round the buffer.
void restore_from(Buffer& buffer, std::uint64_t line, std::uint64_t count)
{
    const std::uint64_t lines = buffer.cycle.size();
    const std::uint64_t first = count >= lines ? 0 : line;
    go_round(lines, first, std::min(count, lines), [&buffer](std::uint64_t from, std::uint64_t n) {
        restore_chase_lines(buffer.memory.bytes, buffer.successors.data(), from, n);
        return std::uint64_t{0};
    });
}

// One store to each line in the cycle's order from cycle position `position`, beside the
// chase address it keeps.
void write_in_cycle_order(Buffer& buffer, std::uint64_t position, std::uint64_t count)
{
    go_round_ahead(buffer, position, count,
                   [&buffer](const std::uint32_t* at, const std::uint32_t* ahead, std::uint64_t n) {
                       write_lines_in_order(buffer.memory.bytes, at, ahead, n, WRITTEN_WORD);
                       return std::uint64_t{0};
                   });
}

// Times `work` alone: with a gate, it starts when every CPU of the crew has come to it
// (together.h); with a load, the load's bytes are read around it.
template <typename Work>
TimedRun timed(const Work& work, StartGate* gate, const Load* load)
{
    // CLOCK_MONOTONIC on Linux; on Windows MinGW's clock_gettime reads the performance
    // counter, in steps of 100 ns or less: both fine enough for runs of about 1 ms.
    using Clock = std::chrono::steady_clock;
    const auto load_bytes = [load] { return load == nullptr ? 0 : load_bytes_done(*load); };
    if (gate != nullptr)
        pass_gate(*gate);
    const std::uint64_t load_before = load_bytes();
    const Clock::time_point start = Clock::now();
    work();
    const Clock::time_point end = Clock::now();
    const std::uint64_t load_after = load_bytes();
    return {std::chrono::duration<double>(end - start).count(), load_after - load_before};
}

// One run of the cell: `steps` a chain (for a ceiling, lines) from where the buffer's walk and
// streams stand, moving them on, its sum in `sum`; timed as timed() times. A timed run and the
// untimed work beside other CPUs' runs (keep_working()) are this same code.
TimedRun run_cell(Buffer& buffer, Cell& cell, std::uint32_t steps, std::uint64_t& sum,
                  StartGate* gate, const Load* load)
{
    if (buffer.kernel == Kernel::bytes) {
        const RunTimeBuffer bytes{buffer.memory.bytes,
                                  static_cast<std::uint32_t>(buffer.size_bytes - 1), steps};
        const ByteChains kernel = byte_chains(cell.k);
        return timed([&] { sum = kernel(bytes); }, gate, load);
    }
    const WalkKind& kind = walk_kind(cell.walk);
    // A ceiling in the cycle's order goes on from where the chains' walk stands.
    if (kind.action != WalkAction::chains && kind.order == WalkOrder::cycle) {
        const std::uint64_t start = buffer.walked;
        TimedRun run;
        if (kind.action == WalkAction::reads) {
            run = timed([&] { sum = read_in_cycle_order(buffer, start, steps); }, gate, load);
        } else {
            run = timed([&] { write_in_cycle_order(buffer, start, steps); }, gate, load);
            sum = steps;
        }
        buffer.walked = (start + steps) % buffer.cycle.size();
        return run;
    }
    if (kind.order == WalkOrder::address) {
        const std::uint64_t start = buffer.streamed;
        TimedRun run;
        if (kind.action == WalkAction::reads) {
            const StreamReads read = cell.walk == Walk::streaming
                                         ? stream_reads(buffer.vector_form)
                                         : prefetched_stream_reads(buffer.vector_form);
            run = timed([&] { sum = stream_from(buffer, read, start, steps); }, gate, load);
        } else {
            const StreamWrites write = cell.walk == Walk::writes
                                           ? stream_writes(buffer.vector_form)
                                           : stream_writes_nontemporal(buffer.vector_form);
            run = timed([&] { stream_writes_from(buffer, write, start, steps); }, gate, load);
            restore_from(buffer, start, steps);
            sum = steps;
        }
        buffer.streamed = (start + steps) % buffer.cycle.size();
        return run;
    }
    place_chains(buffer, cell);
    const ChaseChains kernel = chase_chains(cell.k);
    const TimedRun run =
        timed([&] { sum = kernel(buffer.memory.bytes, cell.offsets.data(), steps); }, gate, load);
    buffer.walked = (buffer.walked + steps) % buffer.cycle.size();
    return run;
}

// A timed run of a CPU of --cpus has ended: its CPU goes on with the same work, untimed, in
// pieces of a KEEP_WORKING_PIECES-th of the run, until every CPU's run has ended, so that
// each run is timed while all the others work and their rates add up to the machine's over
// one interval. Without it the CPUs that end first leave the memory to the last, whose runs
// then read faster than they would beside the others.
constexpr std::uint32_t KEEP_WORKING_PIECES = 16;

void keep_working(Buffer& buffer, Cell& cell, StartGate& gate)
{
    end_timed_run(gate);
    const std::uint32_t piece = std::max<std::uint32_t>(1, cell.steps / KEEP_WORKING_PIECES);
    std::uint64_t sum = 0;
    while (!all_timed_runs_ended(gate))
        run_cell(buffer, cell, piece, sum, nullptr, nullptr);
    warm_sink = sum;
}

}  // namespace

std::uint64_t ceiling_warm_reads(std::uint64_t size_bytes)
{
    return std::max(WARM_READS, 2 * (size_bytes / SMALL_PAGE_BYTES));
}

std::uint64_t replay_lines(std::uint64_t size_bytes, std::uint64_t deepest)
{
    return size_bytes <= deepest ? size_bytes / LINE_BYTES : 0;
}

void prepare_visit(Buffer& buffer, Cell& cell)
{
    if (buffer.kernel != Kernel::chase)
        return;
    if (!is_chains(cell.walk)) {
        // The lines that reads going round the buffer keep in the caches: all it can hold of a
        // buffer that fits, passed over as the replay does; beyond, the TLB's and page-walk
        // caches' state of reads at random, which streaming reads need not be given.
        const std::uint64_t lines = buffer.cycle.size();
        if (buffer.replay_lines > 0) {
            for (int pass = 0; pass < REPLAY_PASSES; ++pass)
                warm_sink = stream_from(buffer, stream_reads(buffer.vector_form), 0, lines);
        } else if (walk_kind(cell.walk).order == WalkOrder::cycle) {
            const std::uint64_t reads = ceiling_warm_reads(buffer.size_bytes);
            warm_sink = read_in_cycle_order(buffer, buffer.walked, reads);
            buffer.walked = (buffer.walked + reads) % lines;
        }
        return;
    }
    if (buffer.replay_lines > 0 && cell.walk == Walk::warm) {
        for (int pass = 0; pass < REPLAY_PASSES; ++pass)
            warm_sink = replay_last_walk(buffer, cell);
        return;
    }
    const std::uint64_t reads = cell.walk == Walk::running ? buffer.cycle.size() : WARM_READS;
    const auto steps = static_cast<std::uint32_t>((reads + cell.k - 1) / cell.k);
    place_chains(buffer, cell);
    warm_sink = chase_chains(cell.k)(buffer.memory.bytes, cell.offsets.data(), steps);
    buffer.walked = (buffer.walked + steps) % buffer.cycle.size();
}

TimedRun time_cell(Buffer& buffer, Cell& cell, StartGate* gate, const Load* load)
{
    if (buffer.kernel == Kernel::bytes)
        warm_sink = sum_bytes(buffer.memory.bytes, buffer.size_bytes);
    const TimedRun run = run_cell(buffer, cell, cell.steps, cell.checksum, gate, load);
    if (gate != nullptr)
        keep_working(buffer, cell, *gate);
    return run;
}

std::uint32_t calibrate_cell(Buffer& buffer, Cell& cell, double target_s)
{
    prepare_visit(buffer, cell);
    double fastest_steps_per_s = 0;
    for (std::uint64_t steps = FIRST_PROBE_STEPS; steps < UINT32_MAX && !interrupted();
         steps *= 2) {
        cell.steps = static_cast<std::uint32_t>(steps);
        double shortest_s = 0;
        for (int again = 0; again < PROBES_PER_LENGTH; ++again) {
            const double seconds = time_cell(buffer, cell).seconds;
            cell.probes.push_back({cell.steps, seconds});
            shortest_s = again == 0 ? seconds : std::min(shortest_s, seconds);
            if (seconds > 0)
                fastest_steps_per_s = std::max(fastest_steps_per_s, steps / seconds);
        }
        if (shortest_s >= target_s / 10)
            break;
    }
    if (fastest_steps_per_s <= 0)
        return UINT32_MAX;
    // The floor grows with the target, so that runs n times as long take n times the steps.
    const double least_steps =
        static_cast<double>(LEAST_SAMPLE_READS) * (target_s / DEFAULT_SAMPLE_S) / cell.k;
    const double steps = static_cast<double>(std::max(
        nearest_power_of_two(fastest_steps_per_s * target_s), power_of_two_at_least(least_steps)));
    cell.expected_s = steps / fastest_steps_per_s;
    return static_cast<std::uint32_t>(steps);
}
