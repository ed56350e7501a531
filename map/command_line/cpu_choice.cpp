#include "command_line/cpu_choice.h"

#include <algorithm>

#include "command_line/option_values.h"
#include "system/memory_levels.h"
#include "units.h"

namespace {

// Each load thread streams over a buffer of its own this large, and LOAD_BUFFER_DEPTHS times
// the deepest cache that deepest_replay_bytes() believes where that is larger: so that every
// line it touches comes from memory.
constexpr std::uint64_t LOAD_BUFFER_BYTES = 256 * MIB;
constexpr std::uint64_t LOAD_BUFFER_DEPTHS = 4;

Refusal cpu_exists(const char* option, int cpu, const SystemFacts& system)
{
    if (cpu < 0)
        return {option, "a CPU is numbered from 0, not " + std::to_string(cpu)};
    if (system.logical_cpus > 0 && cpu >= system.logical_cpus) {
        return {option, "CPU " + std::to_string(cpu) + " does not exist: this machine's are 0 to " +
                            std::to_string(system.logical_cpus - 1)};
    }
    const std::vector<int>& usable = system.usable_cpus;
    if (!usable.empty() && std::find(usable.begin(), usable.end(), cpu) == usable.end()) {
        return {option, "CPU " + std::to_string(cpu) +
                            " is not one this process may run on: " + cpu_list_text(usable)};
    }
    return {};
}

// The measuring CPU's SMT siblings, itself left out: a load there would measure the contention
// inside the core rather than the memory's.
std::vector<int> siblings_of(int cpu, const SystemFacts& system)
{
    std::vector<int> siblings;
    if (cpu >= 0 && static_cast<std::size_t>(cpu) < system.core_siblings.size()) {
        for (int sibling : system.core_siblings[static_cast<std::size_t>(cpu)]) {
            if (sibling != cpu)
                siblings.push_back(sibling);
        }
    }
    return siblings;
}

// --cpu or --cpus: the CPUs that measure, each one this process may run on where asked for.
Refusal choose_measuring_cpus(Settings& settings, const CpuOptions& given,
                              const SystemFacts& system)
{
    settings.cpus_asked = given.cpu || !given.cpus.empty();
    const char* option = "--cpu";
    if (!given.cpus.empty()) {
        option = "--cpus";
        if (given.cpu)
            return {option, "cannot go with --cpu"};
        const std::string error = parse_cpu_list(given.cpus, settings.cpus);
        if (!error.empty())
            return {option, error};
    } else {
        settings.cpus = {given.cpu.value_or(std::max(system.current_cpu, 0))};
    }
    for (int cpu : settings.cpus) {
        const Refusal refusal = settings.cpus_asked ? cpu_exists(option, cpu, system) : Refusal{};
        if (is_refused(refusal))
            return refusal;
    }
    return {};
}

// --load-cpus, else every CPU the process may run on but the measuring one and its siblings.
Refusal choose_load_cpus(Settings& settings, const CpuOptions& given, const SystemFacts& system)
{
    const int measuring = settings.cpus.front();
    if (!given.load_cpus.empty()) {
        const std::string error = parse_cpu_list(given.load_cpus, settings.load_cpus);
        if (!error.empty())
            return {"--load-cpus", error};
        for (int cpu : settings.load_cpus) {
            Refusal refusal = cpu_exists("--load-cpus", cpu, system);
            if (!is_refused(refusal) && cpu == measuring) {
                refusal = {"--load-cpus", "CPU " + std::to_string(cpu) +
                                              " measures; a load thread never runs on the "
                                              "measuring CPU"};
            }
            if (is_refused(refusal))
                return refusal;
        }
        return {};
    }
    if (system.logical_cpus == 0 && system.usable_cpus.empty())
        return {"--load", "the other CPUs cannot be told here: name them with --load-cpus"};
    settings.load_siblings_left_out = siblings_of(measuring, system);
    const std::vector<int>& siblings = settings.load_siblings_left_out;
    for (int cpu : usable_cpus_of(system)) {
        if (cpu != measuring && std::find(siblings.begin(), siblings.end(), cpu) == siblings.end())
            settings.load_cpus.push_back(cpu);
    }
    if (settings.load_cpus.empty() && !siblings.empty()) {
        return {"--load",
                "no CPU is left to carry it but the measuring CPU's SMT siblings: name them "
                "with --load-cpus"};
    }
    if (settings.load_cpus.empty()) {
        return {"--load", "no CPU is left to carry it: this process may run on CPU " +
                              std::to_string(measuring) + " alone"};
    }
    return {};
}

}  // namespace

Refusal choose_cpus(Settings& settings, const CpuOptions& given, const SystemFacts& system)
{
    Refusal refusal = choose_measuring_cpus(settings, given, system);
    if (is_refused(refusal))
        return refusal;
    if (given.load.empty())
        return given.load_cpus.empty() ? Refusal{} : Refusal{"--load-cpus", "needs --load"};
    refusal = parse_load(given.load, settings.load_kind, settings.load_delays);
    if (!is_refused(refusal) && settings.cpus.size() > 1)
        refusal = {"--load", "cannot go with more than one measuring CPU (--cpus)"};
    if (!is_refused(refusal))
        refusal = choose_load_cpus(settings, given, system);
    if (is_refused(refusal))
        return refusal;
    settings.load_buffer_bytes = std::max(
        LOAD_BUFFER_BYTES,
        LOAD_BUFFER_DEPTHS * deepest_replay_bytes(caches_of(system, settings.cpus.front())));
    return {};
}

std::vector<int> usable_cpus_of(const SystemFacts& system)
{
    if (!system.usable_cpus.empty())
        return system.usable_cpus;
    std::vector<int> all;
    for (int cpu = 0; cpu < system.logical_cpus; ++cpu)
        all.push_back(cpu);
    return all;
}
