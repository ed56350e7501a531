// mlp256: a buffer far larger than any cache, so every chain step waits on main memory.
#pragma once

#include <cstdint>

inline constexpr std::uint32_t TEST_BYTES = 0x10000000;  // 256 MiB
inline constexpr std::uint32_t TEST_MASK = TEST_BYTES - 1;
inline constexpr int TEST_MB = 256;
inline constexpr std::uint32_t CHAIN_STEPS = 2684354;
