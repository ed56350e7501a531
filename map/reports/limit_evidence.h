// What a curve's limit rests on, in words: the figures the verdict weighed and what they say.
#pragma once

#include <string>

#include "verdict/limits.h"

// "chains 4.3 GB/s, independent reads 5.1, streaming 9.8: the chains at 0.84 of independent
// reads, 0.44 of streaming", after "all CPUs together: " for the machine's sums; empty for an
// unknown limit.
std::string limit_evidence(const CurveLimit& limit);
