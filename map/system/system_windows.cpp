// The system seam on Windows: VirtualAlloc for the pages (2 MiB ones through large pages, which
// need the "Lock pages in memory" privilege; VirtualAllocExNuma for a memory node's), the
// working set's own account of what backs them, GetLogicalProcessorInformationEx for the
// caches, the thread affinity mask for pinning, the registry and CPUID for the processor. CPUs
// are numbered within the processor group that the program runs in: all of them on a machine
// with at most 64 logical CPUs.
// Longer than the other files of map/: it is the whole seam for one system, kept whole so
// that the two systems' files answer each other function for function.
#include "system/system.h"

#include "memory_units.h"

// windows.h first: psapi.h uses its types.
#include <windows.h>

#include <psapi.h>

#if defined(__x86_64__)
#include <cpuid.h>
#endif

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "error_text.h"

namespace {

constexpr std::size_t LARGE_PAGE = 2 * 1024 * 1024;
// node_fraction() asks where this many pages of a buffer lie at the most, evenly spread.
constexpr std::size_t NODE_SAMPLE_PAGES = 1024;
const char* const NO_PRIVILEGE =
    "this account lacks the \"Lock pages in memory\" privilege (SeLockMemoryPrivilege); grant "
    "it in secpol.msc under Local Policies, User Rights Assignment, then sign out and in again";

// The last system error as one line, without the blanks that end the system's messages.
std::string last_error_text()
{
    std::string text = system_error_text();
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

// Enables the privilege that large pages need in the process's token, once; returns why it
// cannot be had, or empty.
std::string enable_lock_memory_privilege()
{
    static const std::string reason = [] {
        HANDLE token = nullptr;
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) {
            return "cannot open the process token: " + last_error_text();
        }
        TOKEN_PRIVILEGES privileges{};
        privileges.PrivilegeCount = 1;
        privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
        std::string why;
        if (!LookupPrivilegeValueA(nullptr, "SeLockMemoryPrivilege",
                                   &privileges.Privileges[0].Luid)) {
            why = "cannot look up SeLockMemoryPrivilege: " + last_error_text();
        } else if (!AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr)) {
            why = "cannot enable SeLockMemoryPrivilege: " + last_error_text();
        } else if (GetLastError() == ERROR_NOT_ALL_ASSIGNED) {
            // AdjustTokenPrivileges succeeds without enabling a privilege the token lacks.
            why = NO_PRIVILEGE;
        }
        CloseHandle(token);
        return why;
    }();
    return reason;
}

// The number of set bits of an affinity mask.
std::uint32_t cpu_count(KAFFINITY mask)
{
    return static_cast<std::uint32_t>(__builtin_popcountll(mask));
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

Allocation allocate_buffer(std::size_t bytes, PageSize pages, int node)
{
    Allocation allocation;
    // VirtualAlloc aligns to its allocation granularity (64 KiB), large pages to their size.
    DWORD type = MEM_RESERVE | MEM_COMMIT;
    std::size_t page = SMALL_PAGE_BYTES;
    if (pages == PageSize::large) {
        const std::string reason = large_pages_unavailable_reason();
        if (!reason.empty()) {
            allocation.error = reason;
            return allocation;
        }
        type |= MEM_LARGE_PAGES;
        page = GetLargePageMinimum();
    }
    const std::size_t length = (bytes + page - 1) / page * page;
    void* start = node == ANY_NODE ? VirtualAlloc(nullptr, length, type, PAGE_READWRITE)
                                   : VirtualAllocExNuma(GetCurrentProcess(), nullptr, length, type,
                                                        PAGE_READWRITE, static_cast<DWORD>(node));
    if (start == nullptr) {
        allocation.error =
            (node == ANY_NODE ? "VirtualAlloc: " : "VirtualAllocExNuma: ") + last_error_text();
        return allocation;
    }
    allocation.bytes = static_cast<unsigned char*>(start);
    allocation.mapped_bytes = length;
    return allocation;
}

void release_buffer(Allocation& allocation)
{
    if (allocation.bytes != nullptr)
        VirtualFree(allocation.bytes, 0, MEM_RELEASE);
    allocation = Allocation{};
}

std::string large_page_setting()
{
    if (GetLargePageMinimum() == 0)
        return "";
    return enable_lock_memory_privilege().empty() ? "SeLockMemoryPrivilege enabled"
                                                  : "SeLockMemoryPrivilege not held";
}

std::string large_pages_unavailable_reason()
{
    const std::size_t minimum = GetLargePageMinimum();
    if (minimum == 0)
        return "this system offers no large pages";
    if (minimum != LARGE_PAGE) {
        return "this system's large pages are " + std::to_string(minimum / 1024) +
               " KiB, not 2 MiB";
    }
    return enable_lock_memory_privilege();
}

double large_page_fraction(const Allocation& allocation, std::size_t bytes)
{
    // One query per 2 MiB of the buffer: a large page covers a whole aligned 2 MiB.
    if (allocation.bytes == nullptr || bytes == 0)
        return -1;
    std::vector<PSAPI_WORKING_SET_EX_INFORMATION> pages((bytes + LARGE_PAGE - 1) / LARGE_PAGE);
    for (std::size_t i = 0; i < pages.size(); ++i) {
        pages[i].VirtualAddress = allocation.bytes + i * LARGE_PAGE;
    }
    if (!QueryWorkingSetEx(GetCurrentProcess(), pages.data(),
                           static_cast<DWORD>(pages.size() * sizeof pages[0]))) {
        return -1;
    }
    std::size_t large_bytes = 0;
    for (std::size_t i = 0; i < pages.size(); ++i) {
        const bool large = pages[i].VirtualAttributes.Valid && pages[i].VirtualAttributes.LargePage;
        if (large)
            large_bytes += std::min(LARGE_PAGE, bytes - i * LARGE_PAGE);
    }
    return static_cast<double>(large_bytes) / static_cast<double>(bytes);
}

std::uint64_t available_memory()
{
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    return GlobalMemoryStatusEx(&status) ? status.ullAvailPhys : 0;
}

double node_fraction(const Allocation& allocation, std::size_t bytes, int node)
{
    if (allocation.bytes == nullptr || bytes == 0)
        return -1;
    const std::size_t pages = (bytes + SMALL_PAGE_BYTES - 1) / SMALL_PAGE_BYTES;
    const std::size_t stride =
        (pages + NODE_SAMPLE_PAGES - 1) / NODE_SAMPLE_PAGES * SMALL_PAGE_BYTES;
    std::vector<PSAPI_WORKING_SET_EX_INFORMATION> sample;
    for (std::size_t offset = 0; offset < bytes; offset += stride) {
        PSAPI_WORKING_SET_EX_INFORMATION page{};
        page.VirtualAddress = allocation.bytes + offset;
        sample.push_back(page);
    }
    if (!QueryWorkingSetEx(GetCurrentProcess(), sample.data(),
                           static_cast<DWORD>(sample.size() * sizeof sample[0]))) {
        return -1;
    }
    std::size_t placed = 0;
    std::size_t there = 0;
    for (const PSAPI_WORKING_SET_EX_INFORMATION& page : sample) {
        if (!page.VirtualAttributes.Valid)
            continue;
        placed += 1;
        there += static_cast<int>(page.VirtualAttributes.Node) == node ? 1 : 0;
    }
    return placed == 0 ? -1 : static_cast<double>(there) / static_cast<double>(placed);
}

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
        caches.push_back({cache.Level, cache.Type == CacheData ? "data" : "unified",
                          cache.CacheSize, cache.LineSize, cpu_count(cache.GroupMask.Mask),
                          "GetLogicalProcessorInformationEx"});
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

}  // namespace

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
