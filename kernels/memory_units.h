// The units the memory is made of, for the kernels and mlp-map alike: the cache line, which
// the buffers are laid out in and every bandwidth counts, and the smallest page, which the
// system maps memory in.
#pragma once

#include <cstdint>

inline constexpr std::uint64_t LINE_BYTES = 64;
inline constexpr std::uint64_t SMALL_PAGE_BYTES = 4096;
