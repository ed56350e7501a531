// Other ways to place the same chain kernel, timed against the shipped one. Each form makes
// the same reads in the same dependency order and returns the same checksum; they differ
// in instruction order, in where the states live between steps and in the loop. Built with
// the 8 MiB constants: with the buffer in the cache, instruction placement shows most.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>

#include "build_constants.h"
#include "chain_kernels.h"
#include "constants.h"
#include "test_buffer.h"

namespace {

using Chains = std::uint32_t;

std::uint32_t byte_at(std::uint32_t state)
{
    return test_buffer[state & TEST_MASK];
}

std::uint32_t next_state(std::uint32_t state, std::uint32_t byte)
{
    return (state + byte) * LCG_MUL + LCG_ADD;
}

// Every state goes back to the stack after each step, none stays in a register: each chain
// is a load, its read and update, and a store.
template <Chains... Chain>
[[gnu::noinline]] std::uint32_t states_in_memory(std::integer_sequence<Chains, Chain...>)
{
    std::uint32_t state[] = {((Chain + 1) * SEED_STRIDE)...};
    for (std::uint32_t step = 0; step < CHAIN_STEPS; ++step) {
        asm("" : "+m"(state));
        ((state[Chain] = next_state(state[Chain], byte_at(state[Chain]))), ...);
    }
    return (0u + ... + state[Chain]);
}

// Two steps per pass of the loop: half the loop tests. The step count of both programs is
// even.
template <Chains... Chain>
[[gnu::noinline]] std::uint32_t two_steps_per_pass(std::integer_sequence<Chains, Chain...>)
{
    static_assert(CHAIN_STEPS % 2 == 0);
    std::uint32_t state[] = {((Chain + 1) * SEED_STRIDE)...};
    for (std::uint32_t step = 0; step < CHAIN_STEPS; step += 2) {
        ((state[Chain] = next_state(state[Chain], byte_at(state[Chain]))), ...);
        ((state[Chain] = next_state(state[Chain], byte_at(state[Chain]))), ...);
    }
    return (0u + ... + state[Chain]);
}

// The hand-placed forms of kernel_forms_x86_64.S, for 64 chains.
using HandPlaced = void (*)(const unsigned char* buffer, std::uint32_t mask, std::uint32_t steps,
                            std::uint32_t* states);
extern "C" {
void chains64_in_memory_one_by_one(const unsigned char*, std::uint32_t, std::uint32_t,
                                   std::uint32_t*);
void chains64_in_memory_eight_reads_first(const unsigned char*, std::uint32_t, std::uint32_t,
                                          std::uint32_t*);
void chains64_seven_in_registers(const unsigned char*, std::uint32_t, std::uint32_t,
                                 std::uint32_t*);
}

template <HandPlaced kernel>
std::uint32_t run_hand_placed()
{
    std::uint32_t state[64];
    for (std::uint32_t chain = 0; chain < 64; ++chain) {
        state[chain] = (chain + 1) * SEED_STRIDE;
    }
    kernel(test_buffer, TEST_MASK, CHAIN_STEPS, state);
    std::uint32_t checksum = 0;
    for (const std::uint32_t final_state : state) {
        checksum += final_state;
    }
    return checksum;
}

using Kernel = std::uint32_t (*)();

struct Form {
    const char* name;
    Kernel kernel;
};

using SixtyFour = std::make_integer_sequence<Chains, 64>;

const Form forms[] = {
    {"shipped", run_chains<64>},
    {"states_in_memory", [] { return states_in_memory(SixtyFour{}); }},
    {"two_steps_per_pass", [] { return two_steps_per_pass(SixtyFour{}); }},
    {"hand_in_memory_one_by_one", run_hand_placed<chains64_in_memory_one_by_one>},
    {"hand_in_memory_eight_reads_first", run_hand_placed<chains64_in_memory_eight_reads_first>},
    {"hand_seven_in_registers", run_hand_placed<chains64_seven_in_registers>},
};

// Timed as the program times a kernel: a sweep before each run, the shortest of the runs.
// A form whose checksum differs from the shipped kernel's is not the same kernel.
void time_form(benchmark::State& state, Kernel kernel, Kernel shipped)
{
    using std::chrono::steady_clock;
    const std::uint32_t expected_checksum = shipped();
    double best = std::numeric_limits<double>::infinity();
    for (auto _ : state) {
        benchmark::DoNotOptimize(sweep_buffer());
        const steady_clock::time_point start = steady_clock::now();
        const std::uint32_t checksum = kernel();
        const double seconds = std::chrono::duration<double>(steady_clock::now() - start).count();
        if (checksum != expected_checksum) {
            state.SkipWithError("checksum differs from the shipped kernel's");
            return;
        }
        state.SetIterationTime(seconds);
        best = seconds < best ? seconds : best;
    }
    state.counters["ns_per_chain_step"] = best / (64.0 * CHAIN_STEPS) * 1e9;
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    fill_test_buffer();
    for (const Form& form : forms) {
        benchmark::RegisterBenchmark(("kernel_form/" + std::to_string(TEST_MB) + "MiB/K=64/" +
                                      form.name).c_str(),
                                     time_form, form.kernel, run_chains<64>)
            ->UseManualTime()
            ->Iterations(REPEATS)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
