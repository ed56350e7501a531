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

std::string cpu_exists(int cpu, const SystemFacts& system)
{
    if (cpu < 0)
        return "a CPU is numbered from 0, not " + std::to_string(cpu);
    if (system.logical_cpus > 0 && cpu >= system.logical_cpus) {
        return "CPU " + std::to_string(cpu) + " does not exist: this machine's are 0 to " +
               std::to_string(system.logical_cpus - 1);
    }
    const std::vector<int>& usable = system.usable_cpus;
    if (!usable.empty() && std::find(usable.begin(), usable.end(), cpu) == usable.end()) {
        return "CPU " + std::to_string(cpu) +
               " is not one this process may run on: " + cpu_list_text(usable);
    }
    return "";
}

// The CPUs this process may run on: its affinity, else every CPU of the machine.
std::vector<int> usable(const SystemFacts& system)
{
    if (!system.usable_cpus.empty())
        return system.usable_cpus;
    std::vector<int> all;
    for (int cpu = 0; cpu < system.logical_cpus; ++cpu)
        all.push_back(cpu);
    return all;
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

}  // namespace

std::string choose_cpus(Settings& settings, const CpuOptions& given, const SystemFacts& system,
                        const char*& option)
{
    std::string error;
    option = "--cpus";
    if (!given.cpus.empty()) {
        if (given.cpu)
            return "cannot go with --cpu";
        error = parse_cpu_list(given.cpus, settings.cpus);
    } else {
        option = "--cpu";
        settings.cpus = {given.cpu.value_or(std::max(system.current_cpu, 0))};
    }
    settings.cpus_asked = given.cpu || !given.cpus.empty();
    for (int cpu : settings.cpus) {
        if (error.empty() && settings.cpus_asked)
            error = cpu_exists(cpu, system);
    }
    if (!error.empty())
        return error;

    option = "--load-cpus";
    if (given.load.empty())
        return given.load_cpus.empty() ? "" : "needs --load";
    option = "--load";
    error = parse_load(given.load, settings.load_kind, settings.load_delays);
    if (error.empty() && settings.cpus.size() > 1)
        error = "cannot go with more than one measuring CPU (--cpus)";
    if (!error.empty())
        return error;
    if (!given.load_cpus.empty()) {
        option = "--load-cpus";
        error = parse_cpu_list(given.load_cpus, settings.load_cpus);
        for (int cpu : settings.load_cpus) {
            if (error.empty())
                error = cpu_exists(cpu, system);
            if (error.empty() && cpu == settings.cpus.front()) {
                error = "CPU " + std::to_string(cpu) +
                        " measures; a load thread never runs on the measuring CPU";
            }
        }
        if (!error.empty())
            return error;
    } else if (system.logical_cpus == 0 && system.usable_cpus.empty()) {
        return "the other CPUs cannot be told here: name them with --load-cpus";
    } else {
        const int measuring = settings.cpus.front();
        settings.load_siblings_left_out = siblings_of(measuring, system);
        const std::vector<int>& siblings = settings.load_siblings_left_out;
        for (int cpu : usable(system)) {
            if (cpu != measuring &&
                std::find(siblings.begin(), siblings.end(), cpu) == siblings.end())
                settings.load_cpus.push_back(cpu);
        }
        if (settings.load_cpus.empty() && !siblings.empty())
            return "no CPU is left to carry it but the measuring CPU's SMT siblings: name them "
                   "with --load-cpus";
        if (settings.load_cpus.empty())
            return "no CPU is left to carry it: this process may run on CPU " +
                   std::to_string(measuring) + " alone";
    }
    settings.load_buffer_bytes = std::max(
        LOAD_BUFFER_BYTES,
        LOAD_BUFFER_DEPTHS * deepest_replay_bytes(caches_of(system, settings.cpus.front())));
    return "";
}
