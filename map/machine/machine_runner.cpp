/*
 * Drives the whole machine's measurement: it starts the crew, sets up the buffers, runs the phases
 * one after another and releases everything. Results gather in run.machine, which later phases
 * read back: the knee from the one-core curve sets the chains of the scaling and the mixes, and
 * the handoffs pick the group for the eviction checks. The order of the phases therefore matters.
 * Interrupts are polled between phases, so what was already stored stays.
 */
#include "machine/machine_runner.h"

#include <algorithm>

#include "line_mixes.h"
#include "line_sweeps.h"
#include "machine/eviction.h"
#include "machine/handoffs.h"
#include "machine/loaded_latency.h"
#include "machine/one_core.h"
#include "machine/scaling.h"
#include "machine/steal.h"
#include "machine/workers.h"
#include "system/system.h"
#include "verdict/cache_groups.h"

namespace {

// The measuring CPU's group in the finest tier of the handoffs; empty where they show none.
std::vector<int> measuring_group(const MachineRun& machine)
{
    // The curve's first point stands for the memory latency; without a curve the grouping has to
    // do without one.
    const std::optional<double> memory_ns =
        machine.one_core.empty() ? std::nullopt
                                 : std::optional<double>(machine.one_core.front().latency_ns);
    const CacheGroups groups = cache_groups(machine.handoffs, machine.caches, memory_ns);
    if (groups.tiers.empty())
        return {};
    for (const std::vector<int>& group : groups.tiers.front().groups) {
        if (std::find(group.begin(), group.end(), machine.cpus.front()) != group.end())
            return group;
    }
    return {};
}

// The phases after the buffers, each skipped once an interrupt came.
void run_phases(MapRun& run, MachineWorkers& workers,
                const std::function<void(const std::string& phase)>& progress)
{
    MachineRun& machine = run.machine;
    progress("one core");
    machine.one_core = measure_one_core(workers, machine.lost_runs);
    // An empty curve gives 1 here, so the count is usable even after an interrupt.
    machine.knee_chains = knee_chains(machine.one_core);
    if (interrupted())
        return;
    progress("scaling");
    machine.scaling =
        measure_scaling(workers, machine.cpus, machine.knee_chains, machine.lost_runs);
    for (const LineMix& mix : line_mixes()) {
        if (interrupted())
            return;
        progress(std::string("loaded latency, ") + mix.name);
        machine.mixes.push_back(measure_mix(workers, mix, machine.knee_chains, machine.lost_runs));
    }
    // With a single CPU there is no pair to hand a line between, so the handoffs, their steal and
    // the evictions keep their initial values.
    if (interrupted() || machine.cpus.size() < 2)
        return;
    progress("core to core");
    // Marked right before the handoffs and read right after, so that the fraction covers this
    // phase alone; the scaling takes its own marks for each count.
    const StealMark mark = mark_steal(machine.cpus);
    machine.handoffs = measure_handoffs(workers, run.settings.seed);
    machine.steal_fraction = steal_since(mark, machine.cpus);
    if (interrupted())
        return;
    progress("shared caches");
    machine.evictions =
        check_evictions(workers, machine.caches.front(), measuring_group(machine),
                        run.settings.pages.front(), run.settings.seed, machine.lost_runs);
}

}  // namespace

std::string run_machine(MapRun& run, const std::function<void(const std::string& phase)>& progress)
{
    const Settings& settings = run.settings;
    MachineRun& machine = run.machine;
    machine.cpus = settings.cpus;
    machine.buffer_bytes = settings.sizes.front();
    machine.pages = settings.pages.front();
    for (int cpu : machine.cpus)
        machine.caches.push_back(reported_caches(cpu));
    MachineWorkers workers;
    workers.cpus = machine.cpus;
    workers.reads = stream_reads(settings.vector_form);
    std::string failure = start_crew(workers.crew, machine.cpus);
    if (!failure.empty()) {
        run.stopped_by = StopReason::cpus_unavailable;
        return failure;
    }
    progress("setting up buffers");
    failure = set_up_machine_buffers(workers.crew, machine.cpus, workers.buffers,
                                     machine.buffer_bytes, machine.pages, settings.seed);
    if (!failure.empty()) {
        run.stopped_by = StopReason::allocation_failure;
        return failure;
    }
    machine.large_page_fraction =
        large_page_fraction(workers.buffers.front().memory, machine.buffer_bytes);
    // An interrupt during the set-up also returns an empty failure, with cycles perhaps half laid:
    // no phase may walk them.
    if (!interrupted())
        run_phases(run, workers, progress);
    release_machine_buffers(workers.buffers);
    stop_crew(workers.crew);
    // An interrupt is no failure: the text returned is empty, and only stopped_by tells the two
    // endings apart.
    run.stopped_by = interrupted() ? StopReason::interrupt : StopReason::finished;
    return "";
}
