// The JSON document's context: the machine, the system and the memory the run measured on.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>

#include "map_run.h"

// The machine and system: date, host, program and build, processor, caches and the levels
// they name, large pages, and the load and steal time around the run (steal_fraction: the
// share of the pinned CPU's time the hypervisor gave to others; none: not counted).
nlohmann::ordered_json context_json(const Context& context, std::optional<double> steal_fraction);

// Where the machine has more than one memory node: the nodes, with their CPUs and distances,
// and the node of every buffer (null where the measuring CPUs' own differ).
void add_memory_nodes(nlohmann::ordered_json& context, const MapRun& run);
