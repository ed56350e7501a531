// A long pointer chase written apart from mlp-map, to check its figures against: one random
// cycle through every 64-byte line of the buffer (Sattolo's algorithm, a fixed seed), each
// line holding the offset of the next, and K chains spaced evenly along it, all stepping in
// turn for at least the given seconds after one untimed pass of the whole cycle. Shares no
// code with the programs on purpose.
//
//   long_chase SIZE K SECONDS [4k|2m]
// SIZE in bytes, or with K, M or G (powers of 1024); 4k (the default) asks the system for
// 4 KiB pages only, 2m for 2 MiB pages (transparent huge pages). Prints one line:
//   size_bytes K ns_per_read seconds reads
// where ns_per_read is the timed nanoseconds over the reads, K times the steps.
#include <sys/mman.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

constexpr std::size_t line_bytes = 64;
constexpr std::size_t large_page_bytes = std::size_t{2} << 20;
// Steps between two looks at the clock: about a millisecond at a memory latency.
constexpr std::uint64_t steps_per_check = 4096;

// Where the chains end: read by nothing, written so that the walk is not left out.
volatile std::uint64_t sink;

// A whole number, with K, M or G (powers of 1024) after it where suffix allows.
std::optional<std::uint64_t> parse_number(std::string_view text, bool suffix)
{
    std::uint64_t value = 0;
    std::size_t at = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        if (value > (UINT64_MAX - 9) / 10) {
            return std::nullopt;
        }
        value = value * 10 + static_cast<std::uint64_t>(text[at] - '0');
    }
    if (at == 0) {
        return std::nullopt;
    }
    int shift = 0;
    if (suffix && at + 1 == text.size()) {
        switch (text[at]) {
            case 'k':
            case 'K':
                shift = 10;
                break;
            case 'm':
            case 'M':
                shift = 20;
                break;
            case 'g':
            case 'G':
                shift = 30;
                break;
            default:
                return std::nullopt;
        }
    } else if (at != text.size()) {
        return std::nullopt;
    }
    if (value > (UINT64_MAX >> shift)) {
        return std::nullopt;
    }
    return value << shift;
}

// splitmix64: a fixed sequence from a fixed seed, the same with every compiler and library.
struct Random {
    std::uint64_t state;
    std::uint64_t next()
    {
        std::uint64_t z = (state += 0x9e3779b97f4a7c15u);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
        return z ^ (z >> 31);
    }
    // Below bound; the bias of the remainder is under bound / 2^64, nothing at these sizes.
    std::uint64_t below(std::uint64_t bound) { return next() % bound; }
};

// How many bytes of [begin, begin + bytes) the system backs with huge pages, from
// /proc/self/smaps; nullopt where it cannot tell.
std::optional<std::uint64_t> huge_page_bytes(const char* begin, std::size_t bytes)
{
    std::ifstream smaps("/proc/self/smaps");
    const auto first = reinterpret_cast<std::uintptr_t>(begin);
    const auto last = first + bytes;
    std::string line;
    bool inside = false;
    std::uint64_t total = 0;
    bool found = false;
    while (std::getline(smaps, line)) {
        std::uintptr_t from = 0;
        std::uintptr_t to = 0;
        char dash = 0;
        std::istringstream head(line);
        if (head >> std::hex >> from >> dash >> to && dash == '-') {
            inside = from < last && to > first;
            continue;
        }
        if (inside && line.rfind("AnonHugePages:", 0) == 0) {
            std::istringstream field(line.substr(14));
            std::uint64_t kib = 0;
            field >> kib;
            total += kib * 1024;
            found = true;
        }
    }
    return found ? std::optional<std::uint64_t>(total) : std::nullopt;
}

// One step of every chain, the chains in registers: all K reads are in flight together.
template <std::size_t... Chain>
void walk_fixed(const char* base, std::uint64_t* at, std::uint64_t steps,
                std::index_sequence<Chain...>)
{
    std::uint64_t p[] = {at[Chain]...};
    for (std::uint64_t step = 0; step < steps; ++step) {
        ((p[Chain] = *reinterpret_cast<const std::uint64_t*>(base + p[Chain])), ...);
    }
    ((at[Chain] = p[Chain]), ...);
}

// Any other K: the chains' offsets live in memory between steps.
void walk_any(const char* base, std::uint64_t* at, std::size_t k, std::uint64_t steps)
{
    for (std::uint64_t step = 0; step < steps; ++step) {
        for (std::size_t chain = 0; chain < k; ++chain) {
            at[chain] = *reinterpret_cast<const std::uint64_t*>(base + at[chain]);
        }
    }
}

void walk(const char* base, std::vector<std::uint64_t>& at, std::uint64_t steps)
{
    switch (at.size()) {
        case 1:
            walk_fixed(base, at.data(), steps, std::make_index_sequence<1>());
            break;
        case 2:
            walk_fixed(base, at.data(), steps, std::make_index_sequence<2>());
            break;
        case 4:
            walk_fixed(base, at.data(), steps, std::make_index_sequence<4>());
            break;
        case 8:
            walk_fixed(base, at.data(), steps, std::make_index_sequence<8>());
            break;
        case 16:
            walk_fixed(base, at.data(), steps, std::make_index_sequence<16>());
            break;
        default:
            walk_any(base, at.data(), at.size(), steps);
    }
}

int usage()
{
    std::fputs(
        "usage: long_chase SIZE K SECONDS [4k|2m]\n"
        "  SIZE: bytes, a multiple of 64, or with K, M or G; K: chains, 1 to the lines\n"
        "  of the buffer; SECONDS: least timed seconds\n",
        stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 4 || argc > 5) {
        return usage();
    }
    const auto size = parse_number(argv[1], true);
    const auto k = parse_number(argv[2], false);
    char* seconds_end = nullptr;
    const double seconds = std::strtod(argv[3], &seconds_end);
    const std::string_view pages = argc == 5 ? argv[4] : "4k";
    if (!size || *size % line_bytes != 0 || *size < 2 * line_bytes || !k || *k == 0 ||
        *seconds_end != '\0' || !(seconds >= 0) || (pages != "4k" && pages != "2m")) {
        return usage();
    }
    const std::uint64_t lines = *size / line_bytes;
    if (*k > lines || lines > UINT32_MAX) {
        return usage();
    }
    const bool large = pages == "2m";

    // With 2 MiB pages the buffer starts on a 2 MiB boundary and is touched once after the
    // request, so that the first touch of each 2 MiB faults in a whole huge page.
    const std::size_t bytes = static_cast<std::size_t>(*size);
    const std::size_t mapped =
        large ? (bytes + 2 * large_page_bytes - 1) / large_page_bytes * large_page_bytes : bytes;
    void* map = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED) {
        std::perror("long_chase: mmap");
        return 1;
    }
    char* base = static_cast<char*>(map);
    if (large) {
        const auto address = reinterpret_cast<std::uintptr_t>(base);
        base += (large_page_bytes - address % large_page_bytes) % large_page_bytes;
        if (madvise(base, bytes, MADV_HUGEPAGE) != 0) {
            std::perror("long_chase: madvise(MADV_HUGEPAGE)");
            return 1;
        }
        for (std::size_t at = 0; at < bytes; at += 4096) {
            base[at] = 1;
        }
    } else if (madvise(base, bytes, MADV_NOHUGEPAGE) != 0) {
        std::perror("long_chase: madvise(MADV_NOHUGEPAGE)");
        return 1;
    }

    // Sattolo's algorithm: a uniformly random permutation that is one cycle through all lines.
    std::vector<std::uint32_t> next(lines);
    for (std::uint64_t line = 0; line < lines; ++line) {
        next[line] = static_cast<std::uint32_t>(line);
    }
    Random random{0x6c6f6e675f636861u};
    for (std::uint64_t i = lines - 1; i > 0; --i) {
        std::swap(next[i], next[random.below(i)]);
    }
    for (std::uint64_t line = 0; line < lines; ++line) {
        *reinterpret_cast<std::uint64_t*>(base + line * line_bytes) = next[line] * line_bytes;
    }

    // Chain j starts j / K of the cycle ahead of line 0.
    std::vector<std::uint64_t> at(*k);
    std::uint64_t line = 0;
    for (std::uint64_t position = 0, chain = 0; chain < *k; ++position, line = next[line]) {
        if (position == chain * lines / *k) {
            at[chain++] = line * line_bytes;
        }
    }
    std::vector<std::uint32_t>().swap(next);

    if (large) {
        const auto huge = huge_page_bytes(base, bytes);
        if (huge && *huge < bytes) {
            std::fprintf(stderr, "long_chase: 2 MiB pages back %.1f %% of the buffer\n",
                         100.0 * static_cast<double>(*huge) / static_cast<double>(bytes));
        }
    }

    // The untimed pass: the chains together walk the whole cycle once.
    walk(base, at, (lines + *k - 1) / *k);

    using Clock = std::chrono::steady_clock;
    const auto least = std::chrono::duration<double>(seconds);
    std::uint64_t steps = 0;
    const auto start = Clock::now();
    auto now = start;
    do {
        walk(base, at, steps_per_check);
        steps += steps_per_check;
        now = Clock::now();
    } while (now - start < least);
    const double elapsed = std::chrono::duration<double>(now - start).count();

    for (const auto offset : at) {
        sink = sink + offset;
    }
    const std::uint64_t reads = *k * steps;
    std::printf("%llu %llu %.3f %.3f %llu\n", static_cast<unsigned long long>(bytes),
                static_cast<unsigned long long>(*k), elapsed / static_cast<double>(reads) * 1e9,
                elapsed, static_cast<unsigned long long>(reads));
    return 0;
}
