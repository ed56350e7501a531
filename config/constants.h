// Constants that both programs share. The per-program ones (buffer size, steps per
// chain) live in build_constants.h of each program's folder under config/.
#pragma once

#include <cstdint>

inline constexpr std::uint32_t MAX_CHAINS = 64;
inline constexpr int REPEATS = 10;

// Chain j (counted from 1) starts at the state j * SEED_STRIDE.
inline constexpr std::uint32_t SEED_STRIDE = 133713;

// Generator step x -> x * LCG_MUL + LCG_ADD (mod 2^32), used by the fill and the chains.
inline constexpr std::uint32_t LCG_MUL = 214013;
inline constexpr std::uint32_t LCG_ADD = 2531011;
