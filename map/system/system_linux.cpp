// The system seam on Linux: mmap and madvise for the pages, mbind for their memory node, /proc
// and /sys for what backs them and for load, sysfs for the caches with the C library's CPU
// identification behind it and for the memory nodes, sched_setaffinity for pinning.
// Longer than the other files of map/: it is the whole seam for one system, kept whole so
// that the two systems' files answer each other function for function.
#include "system/system.h"

#include "memory_units.h"
#include "system/sysfs.h"
#include "units.h"

#include <linux/mempolicy.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

constexpr std::size_t LARGE_PAGE = 2 * 1024 * 1024;
// node_fraction() asks where this many pages of a buffer lie at the most, evenly spread.
constexpr std::size_t NODE_SAMPLE_PAGES = 1024;
const char* const THP_SETTING = "/sys/kernel/mm/transparent_hugepage/enabled";

// The value of "key" in a "key : value" file such as /proc/cpuinfo, or empty.
std::string field_of(const std::string& path, const std::string& key)
{
    std::ifstream file(path);
    for (std::string line; std::getline(file, line);) {
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        std::string name = line.substr(0, colon);
        name.erase(name.find_last_not_of(" \t") + 1);
        if (name == key) {
            const std::size_t start = line.find_first_not_of(" \t", colon + 1);
            return start == std::string::npos ? "" : line.substr(start);
        }
    }
    return "";
}

// The C library's own reading of the processor's identification (CPUID on x86-64); what a
// virtual machine's hypervisor chose to show, with no sharing.
std::vector<CacheLevel> caches_from_sysconf()
{
    std::vector<CacheLevel> caches;
#if defined(_SC_LEVEL1_DCACHE_SIZE)
    struct Query {
        int level;
        const char* type;
        int size;
        int line;
    };
    const Query queries[] = {
        {1, "data", _SC_LEVEL1_DCACHE_SIZE, _SC_LEVEL1_DCACHE_LINESIZE},
        {2, "unified", _SC_LEVEL2_CACHE_SIZE, _SC_LEVEL2_CACHE_LINESIZE},
        {3, "unified", _SC_LEVEL3_CACHE_SIZE, _SC_LEVEL3_CACHE_LINESIZE},
        {4, "unified", _SC_LEVEL4_CACHE_SIZE, _SC_LEVEL4_CACHE_LINESIZE},
    };
    for (const Query& query : queries) {
        const long size = sysconf(query.size);
        if (size <= 0)
            continue;
        const long line = sysconf(query.line);
        caches.push_back({query.level, query.type, static_cast<std::uint64_t>(size),
                          static_cast<std::uint32_t>(line > 0 ? line : 0), 0,
                          "processor identification (sysconf)"});
    }
#endif
    return caches;
}

// Binds the pages of a mapping not yet touched to one memory node. The C library wraps no
// mbind, and libnuma's wrapper is not worth a dependency.
std::string bind_to_node(void* start, std::size_t length, int node)
{
    constexpr std::size_t WORD_BITS = sizeof(unsigned long) * CHAR_BIT;
    const auto number = static_cast<std::size_t>(node);
    std::vector<unsigned long> mask(number / WORD_BITS + 1);
    mask[number / WORD_BITS] = 1UL << (number % WORD_BITS);
    // The kernel reads one bit fewer than the count it is given.
    if (syscall(SYS_mbind, start, length, MPOL_BIND, mask.data(), mask.size() * WORD_BITS + 1, 0) !=
        0) {
        return "mbind(node " + std::to_string(node) + "): " + std::strerror(errno);
    }
    return "";
}

// The signal's number; 0: none. Set in the handler and read from any thread: a lock-free
// atomic is both safe in a signal handler and free of data races between threads, where a
// volatile sig_atomic_t is only the first.
std::atomic<int> interrupt_seen{0};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void note_interrupt(int signal_number)
{
    interrupt_seen.store(signal_number, std::memory_order_relaxed);
}

}  // namespace

Allocation allocate_buffer(std::size_t bytes, PageSize pages, int node)
{
    Allocation allocation;
    const std::size_t page = pages == PageSize::large ? LARGE_PAGE : SMALL_PAGE_BYTES;
    const std::size_t length = (bytes + page - 1) / page * page;
    // One page more than needed, so that a 2 MiB boundary lies within; the rest is unmapped.
    const std::size_t reserved = length + page;
    void* start =
        mmap(nullptr, reserved, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (start == MAP_FAILED) {
        allocation.error = std::strerror(errno);
        return allocation;
    }
    const auto address = reinterpret_cast<std::uintptr_t>(start);
    const std::uintptr_t aligned = (address + page - 1) / page * page;
    if (aligned > address)
        munmap(start, aligned - address);
    const std::uintptr_t end = address + reserved;
    if (end > aligned + length)
        munmap(reinterpret_cast<void*>(aligned + length), end - aligned - length);
    auto* buffer = reinterpret_cast<unsigned char*>(aligned);
    // Asked for either way, so that a system set to "always" still gives 4 KiB pages when they
    // are what the run measures.
    const int advice = pages == PageSize::large ? MADV_HUGEPAGE : MADV_NOHUGEPAGE;
    if (madvise(buffer, length, advice) != 0 && pages == PageSize::large) {
        allocation.error = std::string("madvise(MADV_HUGEPAGE): ") + std::strerror(errno);
        munmap(buffer, length);
        return allocation;
    }
    if (node != ANY_NODE) {
        allocation.error = bind_to_node(buffer, length, node);
        if (!allocation.error.empty()) {
            munmap(buffer, length);
            return allocation;
        }
    }
    allocation.bytes = buffer;
    allocation.mapped_bytes = length;
    return allocation;
}

void release_buffer(Allocation& allocation)
{
    if (allocation.bytes != nullptr)
        munmap(allocation.bytes, allocation.mapped_bytes);
    allocation = Allocation{};
}

std::string large_page_setting()
{
    return read_first_line(THP_SETTING);
}

std::string large_pages_unavailable_reason()
{
    const std::string setting = large_page_setting();
    if (setting.empty()) {
        return std::string("transparent huge pages are not available (no ") + THP_SETTING + ")";
    }
    if (setting.find("[never]") != std::string::npos) {
        return std::string("transparent huge pages are off (") + THP_SETTING + ": " + setting +
               "); as root: echo madvise > " + THP_SETTING;
    }
    return "";
}

double large_page_fraction(const Allocation& allocation, std::size_t bytes)
{
    // /proc/self/smaps lists each mapping as "start-end perms ..." followed by its fields.
    std::ifstream smaps("/proc/self/smaps");
    if (!smaps || allocation.bytes == nullptr || bytes == 0)
        return -1;
    const auto target = reinterpret_cast<std::uintptr_t>(allocation.bytes);
    bool inside = false;
    std::uint64_t huge_kib = 0;
    bool found = false;
    for (std::string line; std::getline(smaps, line);) {
        unsigned long long start = 0;
        unsigned long long end = 0;
        if (std::sscanf(line.c_str(), "%llx-%llx ", &start, &end) == 2 &&
            line.find(':') > line.find(' ')) {
            inside = target >= start && target < end;
            continue;
        }
        unsigned long long kib = 0;
        if (inside && std::sscanf(line.c_str(), "AnonHugePages: %llu kB", &kib) == 1) {
            huge_kib += kib;
            found = true;
        }
    }
    if (!found)
        return -1;
    const double fraction = static_cast<double>(huge_kib) * 1024.0 / static_cast<double>(bytes);
    return fraction > 1.0 ? 1.0 : fraction;
}

std::uint64_t available_memory()
{
    const std::string value = field_of("/proc/meminfo", "MemAvailable");
    return std::strtoull(value.c_str(), nullptr, 10) * 1024;
}

std::vector<MemoryNode> memory_nodes()
{
    return memory_nodes_from_sysfs(SYSFS_ROOT);
}

double node_fraction(const Allocation& allocation, std::size_t bytes, int node)
{
    if (allocation.bytes == nullptr || bytes == 0)
        return -1;
    const std::size_t pages = (bytes + SMALL_PAGE_BYTES - 1) / SMALL_PAGE_BYTES;
    const std::size_t stride =
        (pages + NODE_SAMPLE_PAGES - 1) / NODE_SAMPLE_PAGES * SMALL_PAGE_BYTES;
    std::vector<void*> sample;
    for (std::size_t offset = 0; offset < bytes; offset += stride)
        sample.push_back(allocation.bytes + offset);
    // Without target nodes, move_pages moves nothing and tells each page's node in `found`.
    std::vector<int> found(sample.size(), -1);
    if (syscall(SYS_move_pages, 0, sample.size(), sample.data(), nullptr, found.data(), 0) != 0)
        return -1;
    std::size_t placed = 0;
    std::size_t there = 0;
    for (int page_node : found) {
        placed += page_node >= 0 ? 1 : 0;  // negative: an error number, such as a page not there
        there += page_node == node ? 1 : 0;
    }
    return placed == 0 ? -1 : static_cast<double>(there) / static_cast<double>(placed);
}

std::vector<CacheLevel> reported_caches(int cpu)
{
    std::vector<CacheLevel> caches = caches_from_sysfs(SYSFS_ROOT, cpu < 0 ? 0 : cpu);
    return caches.empty() ? caches_from_sysconf() : caches;
}

Processor describe_processor()
{
    Processor processor;
    processor.model = field_of("/proc/cpuinfo", "model name");
    processor.logical_cpus = static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN));
    std::string hypervisor = read_first_line("/sys/hypervisor/type");
    if (hypervisor.empty()) {
        const std::string flags = " " + field_of("/proc/cpuinfo", "flags") + " ";
        if (flags.find(" hypervisor ") != std::string::npos)
            hypervisor = "present";
    }
    processor.hypervisor = hypervisor;
    return processor;
}

SystemRelease describe_system()
{
    SystemRelease system{"Linux", "", ""};
    utsname names{};
    if (uname(&names) == 0) {
        system.name = names.sysname;
        system.release = names.release;
        system.host = names.nodename;
    }
    return system;
}

std::string default_history_path()
{
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state != nullptr && state[0] == '/')
        return std::string(state) + "/mlp-map/history.json";
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] == '\0')
        return "";
    return std::string(home) + "/.local/state/mlp-map/history.json";
}

std::string pin_to_cpu(int cpu)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (cpu < 0 || cpu >= CPU_SETSIZE)
        return "no such CPU";
    CPU_SET(cpu, &set);
    if (sched_setaffinity(0, sizeof set, &set) != 0)
        return std::strerror(errno);
    return "";
}

int current_cpu()
{
    return sched_getcpu();
}

long process_id()
{
    return static_cast<long>(getpid());
}

std::vector<int> usable_cpus()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    std::vector<int> cpus;
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &set))
            cpus.push_back(cpu);
    }
    return cpus;
}

std::vector<int> core_siblings(int cpu)
{
    std::ifstream file("/sys/devices/system/cpu/cpu" + std::to_string(cpu) +
                       "/topology/thread_siblings_list");
    std::string text;
    std::vector<int> siblings;
    if (!std::getline(file, text) || !parse_cpu_list(text, siblings).empty())
        return {};
    return siblings;
}

LoadReading read_load(int cpu)
{
    LoadReading reading;
    double load = 0;
    if (std::sscanf(read_first_line("/proc/loadavg").c_str(), "%lf", &load) == 1) {
        reading.load_average_1min = load;
    }
    // "cpuN user nice system idle iowait irq softirq steal ..." in clock ticks.
    std::ifstream stat("/proc/stat");
    const std::string name = "cpu" + std::to_string(cpu);
    const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
    for (std::string line; std::getline(stat, line);) {
        std::stringstream fields(line);
        std::string first;
        fields >> first;
        if (first != name)
            continue;
        double total = 0;
        double value = 0;
        for (int i = 0; i < 8 && fields >> value; ++i) {
            total += value;
            if (i == 7)
                reading.steal_seconds = value / tick;
        }
        reading.total_seconds = total / tick;
        break;
    }
    return reading;
}

void catch_interrupt()
{
    struct sigaction action {};
    action.sa_handler = note_interrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

void block_interrupts()
{
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

bool interrupted()
{
    return interrupt_seen.load(std::memory_order_relaxed) != 0;
}

int interrupt_exit_status()
{
    return 128 + interrupt_seen.load(std::memory_order_relaxed);
}
