// The walks a cell takes of its buffer, one row each in WALKS: its name, what it does to the
// buffer and in which order, and the field its rate takes in the outputs' curves. The run, the
// verdicts, the outputs and the tests read them from here.
//
// How a chase cell reads its buffer. Its chains of dependent reads, whose visits begin
// (timed_run.h) warm, its buffer's lines replayed into the caches, so what the caches can
// hold; or running, after an untimed walk of the whole cycle, so what a walk that keeps going
// gets while other work shares the caches. Or, beside the chains, the ceilings they approach
// (kernels/line_reads.h, kernels/line_sweeps.h): independent, every line in the cycle's order
// with each address known in advance, as many reads in flight as the core can track;
// streaming, every line in address order with the widest loads, the level's bandwidth for one
// core. And the same buffer written (the same files): writes and non-temporal writes,
// every byte in address order with the widest plain or non-temporal stores; line writes, one
// store to each line in the cycle's order, each taking its line for ownership as a miss takes
// a fill buffer. A cell of these has K = 1, and its steps are the lines a timed run touches.
// Streaming reads come in two forms: with the hardware's prefetchers alone, and with each line
// also prefetched by the reads themselves (kernels/line_sweeps.h); the ceiling is the faster.
#pragma once

#include <cstddef>

enum class Walk {
    warm,
    running,
    independent,
    streaming,
    prefetched_streaming,
    writes,
    nontemporal_writes,
    line_writes
};

// What a walk does: K chains of dependent reads, or a ceiling beside them that reads or
// writes lines, each once.
enum class WalkAction { chains, reads, writes };
// In the cycle's order (the chains' and each line's address known in advance), or streaming:
// in address order, from where the last run of the buffer stopped.
enum class WalkOrder { cycle, address };

struct WalkKind {
    Walk walk;
    const char* name;  // the JSON's, the CSV's and the history's
    WalkAction action;
    WalkOrder order;
    const char* rate_field;  // a ceiling's rate in the outputs' curves; nullptr for the chains
};

inline constexpr WalkKind WALKS[] = {
    {Walk::warm, "warm", WalkAction::chains, WalkOrder::cycle, nullptr},
    {Walk::running, "running", WalkAction::chains, WalkOrder::cycle, nullptr},
    {Walk::independent, "independent", WalkAction::reads, WalkOrder::cycle,
     "independent_bytes_per_s"},
    {Walk::streaming, "streaming", WalkAction::reads, WalkOrder::address, "streaming_bytes_per_s"},
    {Walk::prefetched_streaming, "prefetched streaming", WalkAction::reads, WalkOrder::address,
     "prefetched_streaming_bytes_per_s"},
    {Walk::writes, "writes", WalkAction::writes, WalkOrder::address, "writes_bytes_per_s"},
    {Walk::nontemporal_writes, "non-temporal writes", WalkAction::writes, WalkOrder::address,
     "nontemporal_writes_bytes_per_s"},
    {Walk::line_writes, "line writes", WalkAction::writes, WalkOrder::cycle,
     "line_writes_bytes_per_s"},
};

constexpr const WalkKind& walk_kind(Walk walk)
{
    return WALKS[static_cast<std::size_t>(walk)];
}

constexpr bool walks_in_order()
{
    for (std::size_t i = 0; i < std::size(WALKS); ++i) {
        if (static_cast<std::size_t>(WALKS[i].walk) != i)
            return false;
    }
    return true;
}
static_assert(walks_in_order(), "WALKS lists each walk at its enum's value");

// Whether the cell's walk is one of the chains': the curve's chain counts.
constexpr bool is_chains(Walk walk)
{
    return walk_kind(walk).action == WalkAction::chains;
}

// Whether the walk writes the buffer: its lines' contents change.
constexpr bool is_write(Walk walk)
{
    return walk_kind(walk).action == WalkAction::writes;
}

// Whether the walk streams over the lines in address order, from where the last one stopped.
constexpr bool is_streaming(Walk walk)
{
    return walk_kind(walk).order == WalkOrder::address;
}

inline const char* walk_name(Walk walk)
{
    return walk_kind(walk).name;
}
