// The options read into the settings: each checked against the others and the system, the
// defaults that depend on them applied.
#pragma once

#include "command_line/given_options.h"
#include "command_line/refusal.h"
#include "command_line/system_facts.h"
#include "map_run.h"

// The settings from the given options, or the first option refused; the checks run in the
// order that lets each rely on what the ones before it read (the CPUs before the sizes that
// fit their caches, the sizes before the chain counts that fit the smallest).
Refusal read_options(Settings& settings, const GivenOptions& given, const SystemFacts& system);
