// The plain data of one mlp-map run: what was asked, what each buffer is, and what each cell
// (kernel x pages x size x chain count) measured.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "load_kind.h"
#include "machine_run.h"
#include "system/context.h"
#include "system/reported_tlbs.h"
#include "system/system.h"
#include "vector_forms.h"
#include "walks.h"

struct Load;  // run/load.h: the threads of a background load

enum class Kernel { chase, bytes };

// A timed run of a calibrated cell takes about this long: long enough for the clock to vanish
// in it, short enough that many samples of every cell fit between two disturbances.
inline constexpr double DEFAULT_SAMPLE_S = 0.001;

struct Settings {
    std::vector<std::uint64_t> sizes;  // bytes, increasing
    std::vector<PageSize> pages;
    bool pages_asked = false;  // --pages given: 2 MiB pages that cannot be had are an error
    std::vector<Kernel> kernels;
    std::vector<std::uint32_t> chains;  // increasing
    std::uint32_t steps = 0;            // 0: calibrated per cell
    // --samples: every cell takes this many and no more, and the rounds need not last
    // MIN_SCHEDULE_S; 0: MIN_SAMPLES at least (schedule.h).
    std::size_t samples = 0;
    double sample_s = DEFAULT_SAMPLE_S;  // the length a calibrated timed run aims at
    double time_budget_s = 0;            // 0: default_time_budget() of the cells
    // The CPUs that measure: --cpus, else --cpu, else the one the run starts on. With more
    // than one, each has buffers of its own and all run each sample together.
    std::vector<int> cpus;
    bool cpus_asked = false;  // --cpu or --cpus given: a CPU that cannot be had is an error
    // --node: the memory node of every buffer; ANY_NODE: each measuring CPU's own, where the
    // machine has more than one.
    int node = ANY_NODE;
    std::uint64_t seed = 1;
    // The loads and stores of the streaming ceilings: the widest the machine runs, or a
    // narrower one asked for with --vector.
    VectorForm vector_form = VectorForm::plain;
    VectorForm widest_vector_form = VectorForm::plain;
    // The write ceilings each chase buffer takes beside its reads (--writes).
    std::vector<Walk> write_walks;
    std::string json_path;
    std::string csv_path;
    std::string history_path;    // empty: no history kept (--no-history)
    bool history_asked = false;  // --history given: a history that cannot be used is an error
    bool dry_run = false;        // --dry-run: say what the run would do, and do nothing
    // --quick: one size in each level of the measuring CPU's and one in main memory, the quick
    // map's chain counts and a fixed number of samples a cell, within half a minute.
    bool quick = false;
    // --tlb: the TLB map alone (TlbMap below), its grid up to tlb_most_pages pages of each
    // page size (0: as many as the memory allows).
    bool tlb = false;
    std::uint64_t tlb_most_pages = 0;
    // --machine: the whole machine alone (MachineRun, machine_run.h) on every CPU of `cpus`,
    // each with one buffer of sizes.front() bytes on pages.front().
    bool machine = false;
    // Memory available to the run's buffers at the start, the load's taken off; 0: unknown.
    std::uint64_t available_bytes = 0;
    // --load: a background load on load_cpus at each of load_delays (NO_LOAD first), one
    // buffer of load_buffer_bytes a CPU. No delays: no load.
    LoadKind load_kind = LoadKind::read;
    std::vector<std::int64_t> load_delays;
    std::vector<int> load_cpus;
    // The measuring CPU's SMT siblings, which the default load_cpus leave out.
    std::vector<int> load_siblings_left_out;
    std::uint64_t load_buffer_bytes = 0;
};

// The load levels of a run: one, no load, without --load.
inline std::size_t load_levels(const Settings& settings)
{
    return settings.load_delays.empty() ? 1 : settings.load_delays.size();
}

// A buffer counts as wholly on 2 MiB pages, or wholly on its node, from this share of it on:
// the shares are read from samples of its pages, and a flag for a sliver would say nothing.
inline constexpr double WHOLLY_PLACED_SHARE = 0.999;

// One buffer: a size, a page size and the kernel whose contents it holds.
struct Buffer {
    Kernel kernel = Kernel::chase;
    PageSize pages = PageSize::small;
    std::uint64_t size_bytes = 0;
    std::optional<double> large_page_fraction;  // none: not known
    std::size_t cpu_slot = 0;                   // which of settings.cpus measures it
    int node = ANY_NODE;                  // the memory node its pages are bound to; ANY_NODE: none
    std::optional<double> node_fraction;  // of its pages, on that node; none: not known
    Allocation memory;
    std::vector<std::uint32_t> cycle;  // chase only: the line numbers in the cycle's order
    std::uint64_t replay_lines = 0;    // chase only: see replay_last_walk() in timed_run.h
    // Chase only: the steps that the buffer's walk has gone on, modulo the cycle's length.
    // Every cell's chain j of K stands 1/K x j of the cycle ahead of it, so each run goes on
    // from where the last run of any cell left the walk, and the lines that other cells'
    // chains walked last lie behind their own starts, not ahead of this run's chains.
    std::uint64_t walked = 0;
    std::uint64_t streamed = 0;  // chase only: the line where the next streaming run begins
    VectorForm vector_form = VectorForm::plain;  // of its streaming reads and writes
    // Chase only, where streaming writes run: each line's successor on the cycle, from which
    // the lines that a streaming write overwrote get their chase addresses back.
    std::vector<std::uint32_t> successors;
};

// One timed run taken to choose a cell's steps.
struct Probe {
    std::uint32_t steps = 0;
    double seconds = 0;
};

// A cell whose samples fall into two separate groups: the machine held it at two levels (a
// shared cache that keeps the buffer part of the time).
struct TwoStates {
    double fast_s = 0;      // the median of the faster group
    double slow_s = 0;      // the median of the slower group
    double slow_share = 0;  // of the samples, in the slower group
};

struct Cell {
    std::size_t buffer_index = 0;  // into the run's buffers
    std::size_t load_level = 0;    // index into settings.load_delays; 0 also without a load
    std::uint32_t k = 0;
    Walk walk = Walk::warm;
    std::uint32_t steps = 0;        // per chain, in every timed run of the cell
    std::vector<Probe> probes;      // the calibration's runs; empty with --steps
    double expected_s = 0;          // a run's length at the probes' fastest rate; 0: not calibrated
    std::vector<double> samples_s;  // in the order taken
    std::vector<int> sample_rounds;               // the round of each sample, from 0
    std::vector<double> sample_times_s;           // when each sample began, from the rounds' start
    std::vector<double> sample_load_bytes_per_s;  // the load's rate over each sample; empty: none
    double time_s = 0;                // the cell's figure (settle_figure()); 0: no sample yet
    double fastest_s = 0;             // the fastest sample
    std::optional<TwoStates> states;  // none: one state
    std::uint64_t checksum = 0;
    bool confirmed = false;
    std::optional<double> reference_ns_per_read;  // recent runs' median on this machine
    int reference_runs = 0;                       // how many recent runs stand behind the reference
    std::vector<std::uint64_t> offsets;           // chase only: the K chains' byte offsets, reused
    // Chase only: the K chains' cycle positions while their last walk is replayed, reused.
    std::vector<std::uint64_t> replay_positions;
};

// A reading of a measuring CPU's clock, taken on it before a visit (run/clock_readings.h;
// verdict/clocks.h says what they give).
struct ClockReading {
    double hz = 0;
    std::size_t load_level = 0;  // the load level at the time
    std::size_t cpu_slot = 0;    // which of settings.cpus it was read on
};

// A TLB map (mlp-map --tlb): for each page size, a grid of page counts, each with a buffer of
// spread chains and one of packed control chains (tlb/tlb_grid.h), and the chain counts at the
// point where every read walks the page tables.
inline constexpr std::size_t NO_TLB_POINT = static_cast<std::size_t>(-1);

// One point of the grid: the run's buffers that measure it.
struct TlbPoint {
    std::uint64_t pages = 0;
    std::size_t spread_buffer = 0;  // index into the run's buffers
    std::size_t packed_buffer = 0;
};

struct TlbPageSize {
    PageSize pages = PageSize::small;
    std::vector<TlbPoint> points;
    std::size_t walks_point = NO_TLB_POINT;     // where the chain counts were measured
    std::optional<double> large_page_fraction;  // of the spread chains' region; none: not known
    std::vector<std::string> notes;             // what could not be measured, and why
};

struct TlbMap {
    std::vector<TlbPageSize> page_sizes;
    PageSize packed_pages = PageSize::large;
    std::vector<std::uint32_t> chains;  // of the walks in flight
    ReportedTlbs reported;
    // The memory the buffers lie in: the spread chains' region of each page size and the
    // packed controls' region. The buffers' own allocations point into these.
    std::vector<Allocation> regions;
};

// Why the rounds ended; none before they did.
enum class StopReason {
    none,
    confirmed,
    time_budget,
    interrupt,
    allocation_failure,
    cpus_unavailable,
    finished  // --machine: every phase ran
};

struct MapRun {
    Settings settings;
    Context context;
    std::vector<Buffer> buffers;
    std::vector<Cell> cells;
    // The sizes up to the first cache level, whose times per read tell what the core alone
    // allows; 0: no such level known.
    std::uint64_t first_level_bytes = 0;
    std::uint64_t replay_bytes = 0;  // the deepest replay of a chase buffer
    std::vector<ClockReading> clock;
    int rounds = 0;
    double setup_s = 0;   // allocation, contents and calibration of every buffer
    double rounds_s = 0;  // the schedule
    double timed_s = 0;   // of which inside timed runs
    StopReason stopped_by = StopReason::none;
    Load* load = nullptr;  // the running background load, main's; null without --load
    TlbMap tlb;            // with --tlb
    MachineRun machine;    // with --machine
};

// Whether the schedule ran to its end: every cell confirmed or the time budget spent; with
// --machine, every phase.
bool is_complete(const MapRun& run);

// "confirmed", "time budget", "interrupt", "allocation failure", "CPUs unavailable",
// "finished"; "" for none.
const char* stop_reason_name(StopReason reason);
const char* kernel_name(Kernel kernel);
const char* pages_name(PageSize pages);
// "4 KiB" or "2 MiB".
const char* page_size_text(PageSize pages);
