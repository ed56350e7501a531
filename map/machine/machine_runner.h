// mlp-map --machine: every phase of the whole machine's map on the run's CPUs, in an order that
// lets each use what the last left: the buffers, one core's curve (whose knee K the chains
// take), the scaling, the loaded latency of each mix (whose writes leave only the measuring
// CPU's buffer a chase cycle), the core-to-core matrix and the shared caches' eviction checks
// (which load from the measuring CPU's group of handoffs and from the rest apart).
#pragma once

#include <functional>
#include <string>

#include "map_run.h"

// Fills run.machine, the CPUs being run.settings.cpus and each one's buffer of
// run.settings.sizes.front() bytes on run.settings.pages.front(). Returns empty, or one line
// naming what could not be had (a CPU, a buffer), with run.stopped_by set; an interrupt ends
// the phase it comes in, and leaves what was measured before. progress() hears each phase's
// name as it starts.
std::string run_machine(MapRun& run, const std::function<void(const std::string& phase)>& progress);
