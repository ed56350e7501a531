// An independent model of the filled buffer and of the chains, written from their
// definitions and sharing no code with the kernels: the byte at index i depends only on
// i mod 256, so one 256-byte period of the generator stands for the whole buffer, and a
// chain reads period[state mod 256] whatever the buffer size.
#pragma once

#include <array>
#include <cstdint>

inline std::array<std::uint8_t, 256> reference_period()
{
    std::array<std::uint8_t, 256> period{};
    std::uint32_t x = 0;
    for (auto& byte : period) {
        x = x * 214013u + 2531011u;
        byte = static_cast<std::uint8_t>(x);
    }
    return period;
}

inline std::uint32_t reference_step(const std::array<std::uint8_t, 256>& period,
                                    std::uint32_t state)
{
    return (state + period[state & 0xFFu]) * 214013u + 2531011u;
}

// Checksums of the kernels for K = 1 ... 64 with the given number of steps per chain.
inline std::array<std::uint32_t, 64> reference_checksums(std::uint32_t steps)
{
    const auto period = reference_period();
    std::array<std::uint32_t, 64> checksums{};
    std::uint32_t sum = 0;
    for (std::uint32_t chain = 1; chain <= 64; ++chain) {
        std::uint32_t state = chain * 133713u;
        for (std::uint32_t step = 0; step < steps; ++step) {
            state = reference_step(period, state);
        }
        sum += state;
        checksums[chain - 1] = sum;
    }
    return checksums;
}
