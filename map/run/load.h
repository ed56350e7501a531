// A background memory load for mlp-map: threads on other CPUs that stream over buffers of
// their own, far larger than the caches, while the measuring CPU times its cells. The load
// goes in levels; a level is a delay, the iterations of an empty spin loop after each 64-byte
// line, as loaded-latency tools inject it: 0 goes as fast as the memory lets a thread go, and
// NO_LOAD leaves the threads asleep.
//
// The threads live from start_load() to stop_load(), a pinned-thread group (pinned_threads.h).
// A Load stops its threads and releases their buffers when it goes out of scope too, so that
// no way out of a run that started it, whether the normal end, the end of the time budget, an
// interrupt, a failure to set up the run's own buffers or an exception, leaves them running.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "load_kind.h"
#include "run/pinned_threads.h"
#include "system/system.h"

struct LoadRequest {
    LoadKind kind = LoadKind::read;
    // The levels that the run steps through, NO_LOAD first; start_load() leaves the threads
    // at NO_LOAD, and set_load_delay() moves them.
    std::vector<std::int64_t> delays;
    std::vector<int> cpus;           // one load thread on each
    std::uint64_t buffer_bytes = 0;  // each thread's own buffer
};

// The bytes that one load thread has done, on a cache line of its own: its thread alone
// writes it, once a chunk of lines.
struct alignas(64) LoadCounter {
    std::atomic<std::uint64_t> bytes{0};
};

// A running load. Made empty, filled by start_load(), emptied again by stop_load() and by its
// destruction: the buffers are the system's mappings, which nothing else would release.
struct Load {
    LoadKind kind = LoadKind::read;
    std::vector<Allocation> buffers;  // one per CPU, 4 KiB pages
    std::vector<LoadCounter> counters;
    // What the threads look at between chunks of lines, besides their stop_token; apart from
    // the counters that the measuring thread reads.
    alignas(64) std::atomic<std::int64_t> delay{NO_LOAD};
    PinnedThreads pinned;  // one thread a CPU

    Load() = default;
    Load(const Load&) = delete;
    Load& operator=(const Load&) = delete;
    ~Load();  // stop_load()
};

// Allocates each thread's buffer and starts one thread per CPU, which pins itself there and
// writes its whole buffer (so that the pages are its own, on its own memory node where the
// system places pages at their first touch); waits until all of them run, idle at NO_LOAD.
// Returns empty on success, else one line naming the cause, having stopped whatever started
// and released the memory:
//   cannot allocate the load's 256 MiB buffer for CPU 1: <reason>
//   cannot run a load thread on CPU 7: <reason>
std::string start_load(Load& load, const LoadRequest& request);

// Moves all threads to a level (a delay from 0 to MAX_LOAD_DELAY, or NO_LOAD); they take it
// up within microseconds, whatever the level they leave.
void set_load_delay(Load& load, std::int64_t delay);

// The bytes that the threads have read and written since the start, as load_line_bytes()
// counts them; grows by whole chunks of lines. Sampled before and after a timed run, the
// difference over the run's seconds is the load's rate during it.
std::uint64_t load_bytes_done(const Load& load);

// Stops and joins the threads and releases their buffers. Safe to call again, and on a Load
// never started.
void stop_load(Load& load);
