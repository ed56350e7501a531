// The system seam's pages on Linux: mmap and madvise for them, mbind for their memory node,
// /proc and move_pages for what backs them.
#include "system/system.h"

#include "memory_units.h"
#include "system/node_sample.h"
#include "system/sysfs.h"

#include <linux/mempolicy.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr std::size_t LARGE_PAGE = 2 * 1024 * 1024;
const char* const THP_SETTING = "/sys/kernel/mm/transparent_hugepage/enabled";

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

std::optional<double> large_page_fraction(const Allocation& allocation, std::size_t bytes)
{
    // /proc/self/smaps lists each mapping as "start-end perms ..." followed by its fields.
    std::ifstream smaps("/proc/self/smaps");
    if (!smaps || allocation.bytes == nullptr || bytes == 0)
        return std::nullopt;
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
        return std::nullopt;
    const double fraction = static_cast<double>(huge_kib) * 1024.0 / static_cast<double>(bytes);
    return fraction > 1.0 ? 1.0 : fraction;
}

std::uint64_t available_memory()
{
    const std::string value = field_of("/proc/meminfo", "MemAvailable");
    return std::strtoull(value.c_str(), nullptr, 10) * 1024;
}

std::optional<double> node_fraction(const Allocation& allocation, std::size_t bytes, int node)
{
    if (allocation.bytes == nullptr || bytes == 0)
        return std::nullopt;
    std::vector<void*> sample;
    for (unsigned char* page : node_sample_pages(allocation.bytes, bytes))
        sample.push_back(page);
    // Without target nodes, move_pages moves nothing and tells each page's node in `found`.
    std::vector<int> found(sample.size(), -1);
    if (syscall(SYS_move_pages, 0, sample.size(), sample.data(), nullptr, found.data(), 0) != 0)
        return std::nullopt;
    std::size_t placed = 0;
    std::size_t there = 0;
    for (int page_node : found) {
        placed += page_node >= 0 ? 1 : 0;  // negative: an error number, such as a page not there
        there += page_node == node ? 1 : 0;
    }
    if (placed == 0)
        return std::nullopt;
    return static_cast<double>(there) / static_cast<double>(placed);
}
