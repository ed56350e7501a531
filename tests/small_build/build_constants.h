// Test-only program constants: a small buffer and few steps, so that a whole run of the
// program takes well under a second. Not a shipped program.
#pragma once

#include <cstdint>

inline constexpr std::uint32_t TEST_BYTES = 0x10000;  // 64 KiB
inline constexpr std::uint32_t TEST_MASK = TEST_BYTES - 1;
inline constexpr int TEST_MB = 0;
inline constexpr std::uint32_t CHAIN_STEPS = 1000;
