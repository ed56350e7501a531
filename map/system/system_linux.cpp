// The system seam on Linux, but for the pages (pages_linux.cpp): sysfs for the caches, with the
// C library's CPU identification behind it, and for the memory nodes, /proc for the processor
// and the load, sched_setaffinity for pinning, signals for interrupts.
#include "system/system.h"

#include "system/sysfs.h"
#include "units.h"

#include <sched.h>
#include <signal.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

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
        caches.push_back({query.level,
                          query.type,
                          static_cast<std::uint64_t>(size),
                          static_cast<std::uint32_t>(line > 0 ? line : 0),
                          0,
                          "processor identification (sysconf)",
                          {}});
    }
#endif
    return caches;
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

std::vector<MemoryNode> memory_nodes()
{
    return memory_nodes_from_sysfs(SYSFS_ROOT);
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
