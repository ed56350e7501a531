// The run's context, in the manner of Google Benchmark's: what machine, system, build and
// load a document's figures come from.
#pragma once

#include <string>

#include "measurement.h"

Context read_context(int pinned_cpu);

// Why a reported cache size cannot be right ("" when nothing speaks against it): virtual
// machines often pass on figures no single core could have.
std::string implausible_cache(const CacheLevel& cache);

// "GCC 12.2.0", "Clang 14.0.6".
std::string compiler_text();
