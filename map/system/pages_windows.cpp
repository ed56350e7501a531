// The system seam's pages on Windows: VirtualAlloc for them (2 MiB ones through large pages,
// which need the "Lock pages in memory" privilege; VirtualAllocExNuma for a memory node's) and
// the working set's own account of what backs them.
#include "system/system.h"

#include "memory_units.h"
#include "system/node_sample.h"

// windows.h first: psapi.h uses its types.
#include <windows.h>

#include <psapi.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "system/last_error.h"

namespace {

constexpr std::size_t LARGE_PAGE = 2 * 1024 * 1024;
const char* const NO_PRIVILEGE =
    "this account lacks the \"Lock pages in memory\" privilege (SeLockMemoryPrivilege); grant "
    "it in secpol.msc under Local Policies, User Rights Assignment, then sign out and in again";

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

std::optional<double> large_page_fraction(const Allocation& allocation, std::size_t bytes)
{
    // One query per 2 MiB of the buffer: a large page covers a whole aligned 2 MiB.
    if (allocation.bytes == nullptr || bytes == 0)
        return std::nullopt;
    std::vector<PSAPI_WORKING_SET_EX_INFORMATION> pages((bytes + LARGE_PAGE - 1) / LARGE_PAGE);
    for (std::size_t i = 0; i < pages.size(); ++i) {
        pages[i].VirtualAddress = allocation.bytes + i * LARGE_PAGE;
    }
    if (!QueryWorkingSetEx(GetCurrentProcess(), pages.data(),
                           static_cast<DWORD>(pages.size() * sizeof pages[0]))) {
        return std::nullopt;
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

std::optional<double> node_fraction(const Allocation& allocation, std::size_t bytes, int node)
{
    if (allocation.bytes == nullptr || bytes == 0)
        return std::nullopt;
    std::vector<PSAPI_WORKING_SET_EX_INFORMATION> sample;
    for (unsigned char* address : node_sample_pages(allocation.bytes, bytes)) {
        PSAPI_WORKING_SET_EX_INFORMATION page{};
        page.VirtualAddress = address;
        sample.push_back(page);
    }
    if (!QueryWorkingSetEx(GetCurrentProcess(), sample.data(),
                           static_cast<DWORD>(sample.size() * sizeof sample[0]))) {
        return std::nullopt;
    }
    std::size_t placed = 0;
    std::size_t there = 0;
    for (const PSAPI_WORKING_SET_EX_INFORMATION& page : sample) {
        if (!page.VirtualAttributes.Valid)
            continue;
        placed += 1;
        there += static_cast<int>(page.VirtualAttributes.Node) == node ? 1 : 0;
    }
    if (placed == 0)
        return std::nullopt;
    return static_cast<double>(there) / static_cast<double>(placed);
}
