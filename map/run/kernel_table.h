// mlp-map's kernels: the instances K = 1 ... 64 of the byte chains (kernels/byte_chains.h) and
// K = 1 ... 128 of the chase chains (kernels/chase_chains.h), looked up by K at run time.
#pragma once

#include <cstdint>

#include "byte_chains.h"

using ByteChains = std::uint32_t (*)(RunTimeBuffer);
using ChaseChains = std::uint64_t (*)(const unsigned char*, const std::uint64_t*, std::uint32_t);

// k from 1 to MAX_CHAINS.
ByteChains byte_chains(std::uint32_t k);
// k from 1 to MOST_CHASE_CHAINS.
ChaseChains chase_chains(std::uint32_t k);
