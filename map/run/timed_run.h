// One timed run of a cell, what comes before it, and the calibration that chooses its steps.
//
// A sample of a chase cell is the steady state of its walk. All the runs of a buffer go on one
// walk of its cycle, each from where the last one left it, with chain j of K placed j/K of the
// cycle ahead: so no run walks again the lines that the last one walked, and the lines that
// other cells walked last lie behind their own chains, not ahead of this run's. The rounds
// visit a cell for a few runs at a time, and prepare_visit() first gives the caches what a
// walk that never stopped would have left in them, whatever ran in between:
// - a buffer that fits the largest cache is replayed REPLAY_PASSES times: its lines are
//   touched again, in the order its chains walked them, ending where they stand (under
//   least-recently-used replacement one pass leaves exactly the state such a walk leaves,
//   warm where the buffer fits; a last-level cache that keeps only lines it has seen reused
//   needs a second);
// - a larger buffer's chains walk on untimed for WARM_READS reads: enough to put the private
//   caches, the TLB and the page-walk caches in the walk's own state. Touching the lines
//   behind the chains would leave the page-walk caches warmer than the walk does.
// The replay touches a cycle's lines far faster than the walk does, so a replayed buffer's
// runs read it as warm as the caches can hold it: on a shared cache, warmer than a walk that
// keeps going finds it, since other work evicts its lines between the walk's visits. A running
// cell (Walk::running, K = 1) is therefore walked untimed over its whole cycle instead, at the
// walk's own pace, and its runs read what such a walk gets.
//
// A sample of a bytes cell is a run of mlp8 and mlp256: a sweep of the whole buffer, then the
// chains from their fixed seeds, so that its checksums are theirs.
#pragma once

#include "map_run.h"
#include "run/together.h"

// One pass leaves a shared last level colder than a long walk does; two match it
// (docs/performance.md, the figures behind the constants).
inline constexpr int REPLAY_PASSES = 2;

// Reads of the untimed walk before a visit to a chase buffer that is not replayed: twice the
// lines of a 1 MiB second-level cache.
inline constexpr std::uint64_t WARM_READS = 32768;

// Reads of the untimed independent reads before a visit of independent reads or line writes to
// a chase buffer that is not replayed: WARM_READS, or two for each 4 KiB of the buffer where
// that is more. Their own pace keeps a translation of every page in the shared caches (the
// page tables, and in a virtual machine the host's too), which a shorter warm-up leaves cold
// and the reads slower than the pace they keep up (docs/performance.md, the figures behind
// the constants).
std::uint64_t ceiling_warm_reads(std::uint64_t size_bytes);

// How many lines a chase buffer's replay touches: all of them where the buffer fits in
// `deepest` bytes, none otherwise.
std::uint64_t replay_lines(std::uint64_t size_bytes, std::uint64_t deepest);

// What comes before the runs of a visit to a chase cell: the replay, or the untimed walk (of
// the whole cycle for a running cell).
void prepare_visit(Buffer& buffer, Cell& cell);

// What one timed run measured: the seconds between the two clock readings around the kernel
// alone, and the bytes that the background load moved over the same interval (0 without one),
// so that the load's rate is the rate beside the kernel, not beside the bytes kernel's sweep.
struct TimedRun {
    double seconds = 0;
    std::uint64_t load_bytes = 0;
};

// One timed run of the cell (after its sweep, for the bytes kernel); moves the buffer's walk
// on. With a gate, the run starts when every CPU of the crew has come to it (together.h), and
// once it has ended the CPU goes on with the same work, untimed, in short pieces, until every
// CPU's run has ended: each CPU's run is timed while all the others work, so that their
// rates add up to what the machine does over one interval. With a load, the load's bytes are
// read around the run.
TimedRun time_cell(Buffer& buffer, Cell& cell, StartGate* gate = nullptr,
                   const Load* load = nullptr);

// Reads of every timed run of DEFAULT_SAMPLE_S at the least, whatever its length: a run of
// fewer reads from main memory is short beside the machine's own fluctuations, and its samples
// spread wide around what a walk that goes on meets.
inline constexpr std::uint64_t LEAST_SAMPLE_READS = 32768;

// Chooses the steps per chain that make a run of the cell take about target_s (and read
// LEAST_SAMPLE_READS lines at the least, times target_s / DEFAULT_SAMPLE_S), from the fastest
// rate of its probes: a disturbance only
// slows a probe, so it cannot shorten the runs. The probes, after a prepare_visit(), double in
// length until one takes a tenth of the target, each length run three times; the steps are a power
// of two, so that runs of other days key the same history entry. Keeps the probes in the cell.
// An interrupt ends the probes early, and the steps it returns then are of no use.
std::uint32_t calibrate_cell(Buffer& buffer, Cell& cell, double target_s);
