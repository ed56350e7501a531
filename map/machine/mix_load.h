// The load of one read/write mix at one level: every slot of the crew but the measuring one
// goes through its own buffer in groups of lines (kernels/line_mixes.h), spinning `delay`
// iterations after each group, until the measuring slot is done.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <vector>

#include "line_mixes.h"
#include "machine/machine_buffers.h"
#include "run/load.h"

struct MixLoad {
    const LineMix* mix = nullptr;
    std::optional<std::int64_t> delay;  // none: the load's slots idle
    std::vector<LoadCounter> counters;  // one per slot; the measuring slot's stays 0
    alignas(64) std::atomic<bool> stop{false};
};

// What a load slot does until load.stop: its mix at its delay, counting its bytes (64 a line
// read or written) in its counter once a piece.
void run_mix_load(MixLoad& load, MachineBuffer& buffer, std::size_t slot);

// Every load slot's bytes so far.
std::uint64_t mix_load_bytes(const MixLoad& load);
