// The system seam on Windows, but for the pages (pages_windows.cpp):
// GetLogicalProcessorInformationEx for the caches and the cores, the thread affinity mask for
// pinning, the registry and CPUID for the processor, the console's handler for interrupts.
// CPUs are numbered within the processor group that the program runs in: all of them on a
// machine with at most 64 logical CPUs.
#include "system/system.h"

#include <windows.h>

#if defined(__x86_64__)
#include <cpuid.h>
#endif

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "system/last_error.h"

namespace {

// The numbers of the set bits of a mask of this processor group's CPUs.
std::vector<int> cpus_of(KAFFINITY mask)
{
    std::vector<int> cpus;
    for (int cpu = 0; cpu < static_cast<int>(sizeof mask * 8); ++cpu) {
        if ((mask >> cpu & 1) != 0)
            cpus.push_back(cpu);
    }
    return cpus;
}

// The processor group of the calling thread.
WORD current_group()
{
    PROCESSOR_NUMBER number{};
    GetCurrentProcessorNumberEx(&number);
    return number.Group;
}

std::string registry_text(const char* key, const char* value)
{
    char text[256] = "";
    DWORD size = sizeof text;
    if (RegGetValueA(HKEY_LOCAL_MACHINE, key, value, RRF_RT_REG_SZ, nullptr, text, &size) !=
        ERROR_SUCCESS) {
        return "";
    }
    std::string result = text;
    const std::size_t first = result.find_first_not_of(' ');
    result.erase(0, first == std::string::npos ? result.size() : first);
    result.erase(result.find_last_not_of(' ') + 1);
    return result;
}

// The hypervisor that the processor's identification names (CPUID leaf 1, ECX bit 31, then
// the vendor signature of leaf 0x40000000), "present" when it names none, or empty.
std::string hypervisor_name()
{
#if defined(__x86_64__)
    unsigned eax = 0;
    unsigned ebx = 0;
    unsigned ecx = 0;
    unsigned edx = 0;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0 || (ecx & (1u << 31)) == 0)
        return "";
    __cpuid(0x40000000, eax, ebx, ecx, edx);
    char signature[13] = {};
    std::memcpy(signature, &ebx, 4);
    std::memcpy(signature + 4, &ecx, 4);
    std::memcpy(signature + 8, &edx, 4);
    std::string name = signature;
    for (char c : name) {
        if (c < ' ' || c > '~')
            return "present";
    }
    name.erase(name.find_last_not_of(' ') + 1);
    return name.empty() ? "present" : name;
#else
    return "";
#endif
}

// Set on the handler's thread and read from any other: a lock-free atomic.
std::atomic<int> interrupt_seen{0};
static_assert(std::atomic<int>::is_always_lock_free);

// Runs on a thread of its own that the system starts for the event.
BOOL WINAPI note_interrupt(DWORD event)
{
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT)
        return FALSE;
    interrupt_seen.store(1, std::memory_order_relaxed);
    return TRUE;
}

}  // namespace

std::vector<CacheLevel> reported_caches(int cpu)
{
    std::vector<CacheLevel> caches;
    DWORD length = 0;
    GetLogicalProcessorInformationEx(RelationCache, nullptr, &length);
    std::vector<unsigned char> buffer(length);
    auto* first = reinterpret_cast<SYSTEM_LOGICAL_PROCESSOR_INFORMATION_EX*>(buffer.data());
    if (length == 0 || !GetLogicalProcessorInformationEx(RelationCache, first, &length)) {
        return caches;
    }
    const WORD group = current_group();
    const KAFFINITY bit = KAFFINITY{1} << (cpu < 0 ? 0 : cpu);
    for (DWORD offset = 0; offset < length;) {
        const auto* entry = reinterpret_cast<const SYSTEM_LOGICAL_PROCESSOR_INFORMATION_EX*>(
            buffer.data() + offset);
        offset += entry->Size;
        const CACHE_RELATIONSHIP& cache = entry->Cache;
        if (entry->Relationship != RelationCache || cache.GroupMask.Group != group ||
            (cache.GroupMask.Mask & bit) == 0 ||
            (cache.Type != CacheData && cache.Type != CacheUnified)) {
            continue;
        }
        const std::vector<int> sharing = cpus_of(cache.GroupMask.Mask);
        caches.push_back({cache.Level, cache.Type == CacheData ? "data" : "unified",
                          cache.CacheSize, cache.LineSize,
                          static_cast<std::uint32_t>(sharing.size()),
                          "GetLogicalProcessorInformationEx", sharing});
    }
    return caches;
}

Processor describe_processor()
{
    Processor processor;
    processor.model =
        registry_text("HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0", "ProcessorNameString");
    processor.logical_cpus = static_cast<int>(GetActiveProcessorCount(ALL_PROCESSOR_GROUPS));
    processor.hypervisor = hypervisor_name();
    return processor;
}

SystemRelease describe_system()
{
    SystemRelease system{"Windows", "", ""};
    // RtlGetVersion tells the true version; GetVersionEx tells what the program's manifest
    // claims to support.
    using GetVersion = LONG(WINAPI*)(OSVERSIONINFOW*);
    if (HMODULE ntdll = GetModuleHandleA("ntdll.dll")) {
        const auto get_version = reinterpret_cast<GetVersion>(
            reinterpret_cast<void (*)()>(GetProcAddress(ntdll, "RtlGetVersion")));
        OSVERSIONINFOW version{};
        version.dwOSVersionInfoSize = sizeof version;
        if (get_version != nullptr && get_version(&version) == 0) {
            system.release = std::to_string(version.dwMajorVersion) + "." +
                             std::to_string(version.dwMinorVersion) + "." +
                             std::to_string(version.dwBuildNumber);
        }
    }
    char host[256] = "";
    DWORD size = sizeof host;
    if (GetComputerNameExA(ComputerNameDnsHostname, host, &size))
        system.host = host;
    return system;
}

std::string default_history_path()
{
    const char* local = std::getenv("LOCALAPPDATA");
    if (local == nullptr || local[0] == '\0')
        return "";
    return std::string(local) + "\\mlp-map\\history.json";
}

std::string pin_to_cpu(int cpu)
{
    const DWORD cpus = GetActiveProcessorCount(current_group());
    if (cpu < 0 || static_cast<DWORD>(cpu) >= cpus)
        return "no such CPU";
    if (SetThreadAffinityMask(GetCurrentThread(), KAFFINITY{1} << cpu) == 0) {
        return last_error_text();
    }
    return "";
}

int current_cpu()
{
    return static_cast<int>(GetCurrentProcessorNumber());
}

long process_id()
{
    return static_cast<long>(GetCurrentProcessId());
}

std::vector<int> usable_cpus()
{
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system))
        return {};
    return cpus_of(process);
}

// Windows tells no distances between nodes.
std::vector<MemoryNode> memory_nodes()
{
    std::vector<MemoryNode> nodes;
    ULONG highest = 0;
    if (!GetNumaHighestNodeNumber(&highest))
        return nodes;
    for (ULONG number = 0; number <= highest; ++number) {
        ULONGLONG free_bytes = 0;
        // Node numbers may have gaps: only those the system knows answer.
        if (GetNumaAvailableMemoryNodeEx(static_cast<USHORT>(number), &free_bytes))
            nodes.push_back({static_cast<int>(number), {}, {}});
    }
    const WORD group = current_group();
    const DWORD cpus = GetActiveProcessorCount(group);
    for (DWORD cpu = 0; cpu < cpus; ++cpu) {
        PROCESSOR_NUMBER processor{};
        processor.Group = group;
        processor.Number = static_cast<BYTE>(cpu);
        USHORT number = 0;
        if (!GetNumaProcessorNodeEx(&processor, &number))
            continue;
        for (MemoryNode& node : nodes) {
            if (node.node == number)
                node.cpus.push_back(static_cast<int>(cpu));
        }
    }
    return nodes;
}

std::vector<int> core_siblings(int cpu)
{
    DWORD length = 0;
    GetLogicalProcessorInformationEx(RelationProcessorCore, nullptr, &length);
    std::vector<unsigned char> buffer(length);
    auto* first = reinterpret_cast<SYSTEM_LOGICAL_PROCESSOR_INFORMATION_EX*>(buffer.data());
    if (cpu < 0 || length == 0 ||
        !GetLogicalProcessorInformationEx(RelationProcessorCore, first, &length))
        return {};
    const WORD group = current_group();
    const KAFFINITY bit = KAFFINITY{1} << cpu;
    for (DWORD offset = 0; offset < length;) {
        const auto* entry = reinterpret_cast<const SYSTEM_LOGICAL_PROCESSOR_INFORMATION_EX*>(
            buffer.data() + offset);
        offset += entry->Size;
        const GROUP_AFFINITY& core = entry->Processor.GroupMask[0];
        if (entry->Relationship == RelationProcessorCore && core.Group == group &&
            (core.Mask & bit) != 0)
            return cpus_of(core.Mask);
    }
    return {};
}

// Windows keeps no load average, and tells a guest nothing of the time its hypervisor gave to
// others.
LoadReading read_load(int)
{
    return LoadReading{};
}

void catch_interrupt()
{
    SetConsoleCtrlHandler(note_interrupt, TRUE);
}

void block_interrupts()
{
}

bool interrupted()
{
    return interrupt_seen.load(std::memory_order_relaxed) != 0;
}

int interrupt_exit_status()
{
    return 130;
}
