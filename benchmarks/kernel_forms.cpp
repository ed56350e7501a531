// Other ways to place the same chain kernel, timed against the shipped one. Each form makes
// the same reads in the same dependency order and returns the same checksum; they differ
// in instruction order, in where the states live between steps and in the loop. Built with
// the 8 MiB constants: with the buffer in the cache, instruction placement shows most.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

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
// even. Shown for the loop's cost only: the shipped loop must hold one step, K reads.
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

#if defined(HAND_PLACED_FORMS)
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
#endif

using Kernel = std::uint32_t (*)();

struct Form {
    const char* name;
    Kernel kernel;
};

template <Chains K>
using Chain = std::make_integer_sequence<Chains, K>;

// The shipped template with another group size; a group of one places each chain's read
// right before its own update, one chain after the other.
template <Chains GroupSize, Chains... Chain>
[[gnu::noinline]] std::uint32_t in_groups_of(std::integer_sequence<Chains, Chain...> chains)
{
    return chain_kernel_detail::run_chains<GroupSize>(ProgramBuffer{}, chains);
}

template <Chains K>
std::vector<Form> forms()
{
    std::vector<Form> list = {
        {"shipped_reads_in_groups_of_8", run_chains<K>},
        {"each_read_beside_its_update", [] { return in_groups_of<1>(Chain<K>{}); }},
        {"reads_in_groups_of_4", [] { return in_groups_of<4>(Chain<K>{}); }},
        {"reads_in_groups_of_16", [] { return in_groups_of<16>(Chain<K>{}); }},
        {"states_in_memory", [] { return states_in_memory(Chain<K>{}); }},
        {"two_steps_per_pass", [] { return two_steps_per_pass(Chain<K>{}); }},
    };
#if defined(HAND_PLACED_FORMS)
    if (K == 64) {
        list.push_back(
            {"hand_in_memory_one_by_one", run_hand_placed<chains64_in_memory_one_by_one>});
        list.push_back({"hand_in_memory_eight_reads_first",
                        run_hand_placed<chains64_in_memory_eight_reads_first>});
        list.push_back({"hand_seven_in_registers", run_hand_placed<chains64_seven_in_registers>});
    }
#endif
    return list;
}

// Timed as the program times a kernel: a sweep before each run, the shortest of the runs.
// A form whose checksum differs from the shipped kernel's is not the same kernel.
void time_form(benchmark::State& state, Kernel kernel, Kernel shipped, Chains chains)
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
            break;
        }
        state.SetIterationTime(seconds);
        best = seconds < best ? seconds : best;
    }
    state.counters["ns_per_chain_step"] = best / (double(chains) * CHAIN_STEPS) * 1e9;
}

// Run with repetitions, the forms interleaved at random (see benchmarks/CMakeLists.txt): the
// best repetition of each form is the one that the rest of the machine disturbed least.
double shortest(const std::vector<double>& values)
{
    return *std::min_element(values.begin(), values.end());
}

template <Chains... K>
void register_forms()
{
    (
        [] {
            for (const Form& form : forms<K>()) {
                benchmark::RegisterBenchmark(("kernel_form/" + std::to_string(TEST_MB) +
                                              "MiB/K=" + std::to_string(K) + "/" + form.name)
                                                 .c_str(),
                                             time_form, form.kernel, run_chains<K>, K)
                    ->UseManualTime()
                    ->Iterations(REPEATS)
                    ->ComputeStatistics("min", shortest)
                    ->Unit(benchmark::kMillisecond);
            }
        }(),
        ...);
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    fill_test_buffer();
    register_forms<32, 64>();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
