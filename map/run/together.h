// The CPUs of --cpus measuring together: a crew of one thread a CPU beyond the first (the
// calling thread is the first), each pinned to its CPU (pinned_threads.h), that do the same
// step of a visit at once; a gate lines their timed runs up so that they start together, and
// counts them out again, so that a CPU whose run has ended can keep working until every run
// has (run/timed_run.h): each run is then timed while all the others work.
//
// The waits for the next step and for the others to finish a step spin only briefly, then
// block (wait_for_change()): the one that waits may share a core with one that is timing. A
// Crew that goes out of scope, by a return or an exception, stops and joins its threads.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "run/pinned_threads.h"

// Lets the threads that pass it through together, once all `parties` have come. It spins,
// with cpu_pause(), so that all of them leave within about a microsecond of the last one's
// coming: a blocked thread would take tens of microseconds to wake.
struct StartGate {
    std::size_t parties = 1;
    std::atomic<std::size_t> arrived{0};
    std::atomic<std::uint64_t> opened{0};
    std::atomic<std::size_t> running{0};  // the runs started at its last opening, not yet ended
};
void pass_gate(StartGate& gate);

// A thread that passed the gate says that its timed run has ended.
void end_timed_run(StartGate& gate);

// Whether every run started at the gate's last opening has ended.
bool all_timed_runs_ended(const StartGate& gate);

struct Crew {
    // What each slot does in the current step: the caller's, which run_on_crew() keeps alive
    // until every slot is done.
    const std::function<void(std::size_t slot)>* work = nullptr;
    // The step the threads are to do: the calling thread moves it on to start one; a value
    // that no step takes ends them.
    Signal step;
    Signal done;              // the threads that finished the current step
    std::size_t workers = 0;  // its threads: the slots beyond the first
    StartGate gate;           // for the timed runs of a step, of every slot
    PinnedThreads pinned;     // slots 1 on; last, so that they stop before the rest goes
};

// Starts a thread for each CPU after the first, pinned there; empty on success, else one line
// naming the CPU and the reason ("cannot run on CPU 7: ..."), with every thread stopped again.
std::string start_crew(Crew& crew, const std::vector<int>& cpus);

// Runs work(slot) for every slot at once, slot 0 on the calling thread, and returns when all
// are done, with what they wrote visible to the caller.
void run_on_crew(Crew& crew, const std::function<void(std::size_t slot)>& work);

// Stops and joins the threads; safe to call again, and on a crew never started.
void stop_crew(Crew& crew);
