// A group of threads that mlp-map runs beside its measuring thread, one pinned to each CPU of
// a list: the background load's (load.h) and those of the CPUs of --cpus that measure together
// (together.h); and the waits between them.
//
// Each thread keeps SIGINT and SIGTERM blocked, so that Ctrl-C reaches the thread that polls
// interrupted(); pins itself to its CPU; does its setup there (the load writes its buffer, so
// that the pages are its own); and counts itself ready. The starter blocks until every thread
// is ready or has failed, so that none is left waiting for the others when one cannot start.
//
// The threads are std::jthreads: a PinnedThreads that goes out of scope, by a return or by an
// exception alike, requests them to stop and joins them, where a std::thread still joinable
// would end the program.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

// Tells the CPU that the thread spins waiting for another: the core gives its other hardware
// thread the pipeline meanwhile (it may be a CPU that is timing a run), and the loop ends
// without the pipeline flush that a spin on a changing value otherwise costs. For spins that
// must end within a microsecond; longer waits block.
inline void cpu_pause()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

// A 32-bit value that threads wait on until it changes: a crew's step, the threads that are
// ready or done. The one that changes it calls notify_change() after. Blocked waits go through
// a mutex and a condition variable rather than std::atomic<T>::wait() or std::latch: MinGW's
// libstdc++ 12 signals their condition variable without its mutex and can lose a wakeup.
struct Signal {
    std::atomic<std::uint32_t> value{0};
    std::mutex mutex;
    std::condition_variable changed;
};

// Wakes the threads blocked in wait_for_change() on the signal.
void notify_change(Signal& signal);

// Waits until the signal's value is no longer `old` and returns it, with what was written
// before it changed visible. Spins with cpu_pause() for SPIN_BEFORE_BLOCKING at most, about the
// gap between two steps of a crew, in which a thread woken from a block would come tens of
// microseconds late; then blocks, so that a long wait leaves the core to its other hardware
// thread and to the system.
inline constexpr std::chrono::microseconds SPIN_BEFORE_BLOCKING{50};
std::uint32_t wait_for_change(Signal& signal, std::uint32_t old);

// What the threads of a group do.
struct ThreadWork {
    // What they are, in a failure to start: "cannot run <what> on CPU 7: ..."; may be empty.
    std::string what;
    // On its CPU, before a thread counts itself ready; may be empty. `index` is its CPU's in
    // the list.
    std::function<void(std::size_t index)> setup;
    // Then, until its stop_token says stop.
    std::function<void(std::stop_token stop, std::size_t index)> body;
    // Called once stop has been requested and before the joins, for bodies that block rather
    // than look at their stop_token; may be empty.
    std::function<void()> wake;
};

struct PinnedThreads {
    std::vector<std::jthread> threads;  // the ones running, in the order of their CPUs
    std::function<void()> wake;         // ThreadWork::wake

    PinnedThreads() = default;
    PinnedThreads(const PinnedThreads&) = delete;
    PinnedThreads& operator=(const PinnedThreads&) = delete;
    ~PinnedThreads();  // stop_pinned_threads()
};

// Starts a thread on each of the CPUs (stopping the group's old threads first) and waits until
// all of them are ready. Empty on success; else the first failure in the CPUs' order, a CPU
// that cannot be had or a thread that the system would not start, as one line, having stopped
// and joined every thread:
//   cannot run a load thread on CPU 7: Invalid argument     (what = "a load thread")
//   cannot run on CPU 7: Invalid argument                   (what empty)
std::string start_pinned_threads(PinnedThreads& group, const std::vector<int>& cpus,
                                 const ThreadWork& work);

// Requests every thread to stop, wakes them, then joins them; safe to call again, and on a
// group never started.
void stop_pinned_threads(PinnedThreads& group);
