// The notes of a TLB map's page size, in words: what the set-up could not measure, the walks'
// steps beyond the TLB levels (their page tables leaving a cache), and the levels the
// processor reports that no step of the grid matches.
#pragma once

#include <string>
#include <vector>

#include "verdict/tlb_reach.h"

std::vector<std::string> tlb_notes(const TlbSummary& summary);
