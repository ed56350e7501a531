#include "chase_cycle.h"

#include <utility>

#include "chase_chains.h"

namespace {

// SplitMix64: a small generator whose sequence is the same on every platform and compiler,
// unlike the standard library's distributions.
std::uint64_t next_random(std::uint64_t& state)
{
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// A number below bound, without the bias of a plain modulo (Lemire's method).
std::uint32_t random_below(std::uint64_t& state, std::uint32_t bound)
{
    return static_cast<std::uint32_t>(((next_random(state) >> 32) * bound) >> 32);
}

// Whether the layout stops at line i: at the start of each piece, when `stop` says so.
bool stops_at(std::uint32_t i, bool (*stop)())
{
    return i % LAYOUT_PIECE_LINES == 0 && stop != nullptr && stop();
}

}  // namespace

std::vector<std::uint32_t> lay_chase_cycle(unsigned char* bytes, std::size_t size,
                                           std::uint64_t seed, bool (*stop)())
{
    const auto lines = static_cast<std::uint32_t>(size / LINE_BYTES);
    std::vector<std::uint32_t> cycle;
    cycle.reserve(lines);
    for (std::uint32_t i = 0; i < lines; ++i) {
        if (stops_at(i, stop))
            return {};
        cycle.push_back(i);
    }
    return lay_cycle_through(bytes, std::move(cycle), seed, stop);
}

std::vector<std::uint32_t> lay_cycle_through(unsigned char* bytes, std::vector<std::uint32_t> lines,
                                             std::uint64_t seed, bool (*stop)())
{
    const auto count = static_cast<std::uint32_t>(lines.size());
    // Shuffle all but the first line (Fisher-Yates): the first leads, the rest follow in a
    // random order, which makes every cycle through the lines equally likely.
    std::uint64_t state = seed;
    for (std::uint32_t i = count > 0 ? count - 1 : 0; i > 1; --i) {
        if (stops_at(i, stop))
            return {};
        const std::uint32_t j = 1 + random_below(state, i);
        std::swap(lines[i], lines[j]);
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        if (stops_at(i, stop))
            return {};
        const std::uint32_t next = lines[i + 1 == count ? 0 : i + 1];
        const void* address = bytes + std::size_t{next} * LINE_BYTES;
        *reinterpret_cast<const void**>(bytes + std::size_t{lines[i]} * LINE_BYTES) = address;
    }
    return lines;
}

std::vector<std::uint32_t> successors_of(const std::vector<std::uint32_t>& cycle)
{
    std::vector<std::uint32_t> successor(cycle.size());
    for (std::size_t i = 0; i < cycle.size(); ++i) {
        successor[cycle[i]] = cycle[i + 1 == cycle.size() ? 0 : i + 1];
    }
    return successor;
}

void restore_chase_lines(unsigned char* lines, const std::uint32_t* successor, std::uint64_t first,
                         std::uint64_t count)
{
    for (std::uint64_t line = first; line < first + count; ++line) {
        const void* address = lines + std::uint64_t{successor[line]} * LINE_BYTES;
        *reinterpret_cast<const void**>(lines + line * LINE_BYTES) = address;
    }
}
