// mlp8: a buffer that the last-level cache of most processors can hold.
#pragma once

#include <cstdint>

inline constexpr std::uint32_t TEST_BYTES = 0x800000;  // 8 MiB
inline constexpr std::uint32_t TEST_MASK = TEST_BYTES - 1;
inline constexpr int TEST_MB = 8;
inline constexpr std::uint32_t CHAIN_STEPS = 8388608;
