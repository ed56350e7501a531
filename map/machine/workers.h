// What every phase of the machine's run works with: one crew thread on each CPU of the run,
// each CPU's buffer, and the streaming read of the widest form.
#pragma once

#include <vector>

#include "line_sweeps.h"
#include "machine/machine_buffers.h"
#include "run/together.h"

struct MachineWorkers {
    std::vector<int> cpus;               // the crew's, in slot order
    Crew crew;                           // slot 0 is the measuring CPU, on the calling thread
    std::vector<MachineBuffer> buffers;  // one per slot
    StreamReads reads = nullptr;
};
