// What mlp-map asks of the operating system, behind one seam: memory with a chosen page size,
// what backs it, the caches the system reports, pinning, load and interruption. Two source
// files per system implement it, the pages and the rest (pages_linux.cpp and system_linux.cpp,
// pages_windows.cpp and system_windows.cpp); nothing else in mlp-map calls the system directly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

enum class PageSize { small, large };  // 4 KiB, and 2 MiB where the system offers it

// A buffer of at least the bytes asked for, aligned to its page size; empty bytes on failure,
// with the system's reason in error.
struct Allocation {
    unsigned char* bytes = nullptr;
    std::size_t mapped_bytes = 0;
    std::string error;
};

// A buffer's pages come from wherever the system places them at their first touch.
inline constexpr int ANY_NODE = -1;

// With a node other than ANY_NODE, the pages come from that memory node alone, bound before any
// of them is touched.
Allocation allocate_buffer(std::size_t bytes, PageSize pages, int node = ANY_NODE);
void release_buffer(Allocation& allocation);

// Why 2 MiB pages cannot be had here (naming the setting or privilege that decides it), or
// empty when they can.
std::string large_pages_unavailable_reason();

// The fraction of the first `bytes` of a touched allocation that 2 MiB pages back; none where
// the system does not say.
std::optional<double> large_page_fraction(const Allocation& allocation, std::size_t bytes);

// The setting that governs 2 MiB pages, as the system words it ("always [madvise] never"
// on Linux), or empty.
std::string large_page_setting();

// Memory that can be allocated without pushing anything out, in bytes; 0 when unknown.
std::uint64_t available_memory();

// A memory node (NUMA): its number, the logical CPUs nearest it, and its distance to each of
// the nodes in the order listed (the system's relative figures, 10 to itself); no distances
// where the system does not say.
struct MemoryNode {
    int node = 0;
    std::vector<int> cpus;
    std::vector<int> distances;
};

// The memory nodes, by number; empty where the system names none.
std::vector<MemoryNode> memory_nodes();

// The fraction of the first `bytes` of a touched allocation that lies on the memory node, from
// a sample of its pages; none where the system does not say.
std::optional<double> node_fraction(const Allocation& allocation, std::size_t bytes, int node);

struct CacheLevel {
    int level = 0;
    std::string type;                  // "data", "instruction" or "unified"
    std::uint64_t size_bytes = 0;      // 0: not reported
    std::uint32_t line_bytes = 0;      // 0: not reported
    std::uint32_t shared_by_cpus = 0;  // logical CPUs sharing one instance; 0: not reported
    std::string source;                // where the figures were read
    std::vector<int> shared_cpus;      // those CPUs, where the system names them
};

// The caches of the CPU given, as the system reports them, and nothing where it reports
// nothing. Instruction caches are left out.
std::vector<CacheLevel> reported_caches(int cpu);

struct Processor {
    std::string model;  // empty when not reported
    int logical_cpus = 0;
    std::string hypervisor;  // a name, "present" when one is there but unnamed, or empty
};
Processor describe_processor();

struct SystemRelease {
    std::string name;     // "Linux", "Windows"
    std::string release;  // kernel release or build
    std::string host;
};
SystemRelease describe_system();

// Binds the calling thread to one logical CPU; on failure returns the system's reason.
std::string pin_to_cpu(int cpu);
// The CPU the calling thread runs on now, or -1.
int current_cpu();
// This process's identifier, which no other running process shares.
long process_id();
// The CPUs this process may run on (its affinity: a taskset, a container's CPU set); empty
// where the system does not say.
std::vector<int> usable_cpus();
// The CPUs that share the given CPU's core (SMT siblings), itself included; empty where the
// system does not say.
std::vector<int> core_siblings(int cpu);

// The one-minute load average and the CPU time that the hypervisor gave to others (steal) and
// the whole time, both in seconds, of one logical CPU since boot; each none where the system
// does not say.
struct LoadReading {
    std::optional<double> load_average_1min;
    std::optional<double> steal_seconds;
    std::optional<double> total_seconds;
};
LoadReading read_load(int cpu);

// Where a user's mlp-map keeps its history between runs: under XDG_STATE_HOME (by default
// ~/.local/state) on Linux, LOCALAPPDATA on Windows. Empty when the system names no such place.
std::string default_history_path();

// Ctrl-C and termination (SIGINT and SIGTERM, console control events) set a flag instead of
// ending the process; the schedule polls it between timed runs.
void catch_interrupt();
bool interrupted();
// Keeps SIGINT and SIGTERM from the calling thread, one that mlp-map starts beside its main
// thread, so that they reach a thread that polls interrupted(). Nothing on Windows, where a
// console control event runs its handler on a thread of its own.
void block_interrupts();
// The exit status that tells a shell what stopped the run: 128 + the signal's number (130
// for SIGINT, 143 for SIGTERM); 130 for a console control event.
int interrupt_exit_status();
