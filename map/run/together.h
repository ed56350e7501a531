// The CPUs of --cpus measuring together: a crew of one thread a CPU beyond the first (the
// calling thread is the first), each pinned to its CPU, that do the same step of a visit at
// once; a gate lines their timed runs up so that they start together.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

// Lets the threads that pass it through together, once all `parties` have come.
struct StartGate {
    std::size_t parties = 1;
    std::atomic<std::size_t> arrived{0};
    std::atomic<std::uint64_t> opened{0};
};
void pass_gate(StartGate& gate);

struct Crew {
    std::vector<int> cpus;  // slot 0, the calling thread's, first
    std::vector<std::thread> threads;
    std::function<void(std::size_t slot)> work;  // what each slot does in the current step
    std::atomic<std::uint64_t> steps{0};         // grows by one to start a step
    std::atomic<std::size_t> done{0};            // the threads that finished the current step
    std::atomic<bool> stop{false};
    std::vector<std::string> start_errors;  // per slot: why it could not be pinned
    std::atomic<std::size_t> ready{0};
    StartGate gate;  // for the timed runs of a step, of every slot
};

// Starts a thread for each CPU after the first, pinned there; empty on success, else one line
// naming the CPU and the reason, with every thread stopped again.
std::string start_crew(Crew& crew, const std::vector<int>& cpus);

// Runs work(slot) for every slot at once, slot 0 on the calling thread, and returns when all
// are done.
void run_on_crew(Crew& crew, const std::function<void(std::size_t slot)>& work);

// Stops and joins the threads; safe to call again, and on a crew never started.
void stop_crew(Crew& crew);
