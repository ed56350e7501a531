#include "run/pinned_threads.h"

#include <memory>
#include <system_error>

#include "system/system.h"

namespace {

// What the starter and its threads share until all are ready: owned by all of them, so that
// a thread still in notify_change() when the starter returns touches nothing freed.
struct Start {
    explicit Start(std::size_t threads) : errors(threads) {}
    Signal ready;                     // the threads that are ready or have failed
    std::vector<std::string> errors;  // per thread, written before it counts itself; empty: none
};

void count_ready(Start& start)
{
    start.ready.value.fetch_add(1, std::memory_order_acq_rel);
    notify_change(start.ready);
}

}  // namespace

void notify_change(Signal& signal)
{
    // Taken, so that a waiter between its look at the value and its wait cannot miss this.
    {
        const std::lock_guard<std::mutex> lock(signal.mutex);
    }
    signal.changed.notify_all();
}

std::uint32_t wait_for_change(Signal& signal, std::uint32_t old)
{
    // The clock is read once every so many pauses: a pause takes from a few to some forty
    // nanoseconds, depending on the processor.
    constexpr int PAUSES_PER_LOOK = 64;
    using Clock = std::chrono::steady_clock;
    const Clock::time_point until = Clock::now() + SPIN_BEFORE_BLOCKING;
    do {
        for (int pause = 0; pause < PAUSES_PER_LOOK; ++pause) {
            const std::uint32_t value = signal.value.load(std::memory_order_acquire);
            if (value != old)
                return value;
            cpu_pause();
        }
    } while (Clock::now() < until);
    std::unique_lock<std::mutex> lock(signal.mutex);
    signal.changed.wait(lock, [&] { return signal.value.load(std::memory_order_acquire) != old; });
    return signal.value.load(std::memory_order_acquire);
}

PinnedThreads::~PinnedThreads()
{
    stop_pinned_threads(*this);
}

std::string start_pinned_threads(PinnedThreads& group, const std::vector<int>& cpus,
                                 const ThreadWork& work)
{
    stop_pinned_threads(group);
    group.wake = work.wake;
    const auto start = std::make_shared<Start>(cpus.size());
    group.threads.reserve(cpus.size());
    for (std::size_t index = 0; index < cpus.size(); ++index) {
        const int cpu = cpus[index];
        try {
            group.threads.emplace_back(
                [start, index, cpu, setup = work.setup, body = work.body](std::stop_token stop) {
                    block_interrupts();
                    start->errors[index] = pin_to_cpu(cpu);
                    const bool pinned = start->errors[index].empty();
                    if (pinned && setup)
                        setup(index);
                    count_ready(*start);
                    if (pinned)
                        body(stop, index);
                });
        } catch (const std::system_error& failure) {
            // Counted ready with its reason, as a thread that could not pin itself.
            start->errors[index] = failure.what();
            count_ready(*start);
        }
    }
    for (std::uint32_t ready = start->ready.value.load(std::memory_order_acquire);
         ready < cpus.size();)
        ready = wait_for_change(start->ready, ready);
    for (std::size_t index = 0; index < cpus.size(); ++index) {
        if (!start->errors[index].empty()) {
            stop_pinned_threads(group);
            return "cannot run" + (work.what.empty() ? "" : " " + work.what) + " on CPU " +
                   std::to_string(cpus[index]) + ": " + start->errors[index];
        }
    }
    return "";
}

void stop_pinned_threads(PinnedThreads& group)
{
    // All asked first, so that they wind down together rather than one after another.
    for (std::jthread& thread : group.threads)
        thread.request_stop();
    if (!group.threads.empty() && group.wake)
        group.wake();
    for (std::jthread& thread : group.threads) {
        if (thread.joinable())
            thread.join();
    }
    group.threads.clear();
}
