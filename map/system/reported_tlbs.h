// The data TLBs that the processor's identification (CPUID) reports, for comparing a measured
// TLB reach with the entry counts the processor claims. Decoding is kept apart from reading:
// the decoders take the registers as CPUID returns them, so real processors' values can be
// checked on any machine.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "system/system.h"

struct ReportedTlb {
    int level = 0;  // 1, 2, ...
    PageSize pages = PageSize::small;
    std::uint32_t entries = 0;
    std::uint32_t ways = 0;  // 0: fully associative
};

struct ReportedTlbs {
    std::string source;  // the leaves read, "cpuid leaf 0x18"; empty when nothing is reported
    // Data and unified TLBs (no instruction TLBs), for 4 KiB and 2 MiB pages, ordered by level
    // then page size; one per level and page size, the sum where a level has several.
    std::vector<ReportedTlb> tlbs;
};

struct CpuidRegisters {
    std::uint32_t eax = 0;
    std::uint32_t ebx = 0;
    std::uint32_t ecx = 0;
    std::uint32_t edx = 0;
};

// AMD's and Hygon's extended leaves: L1 TLBs in 0x80000005, L2 TLBs in 0x80000006.
ReportedTlbs decode_amd_tlbs(CpuidRegisters leaf_80000005, CpuidRegisters leaf_80000006);

// Intel's deterministic address translation leaf 0x18 (its subleaves from 0 on, empty where
// the processor has none) where it lists a data TLB, otherwise leaf 2's one-byte descriptors.
ReportedTlbs decode_intel_tlbs(const std::vector<CpuidRegisters>& leaf_18_subleaves,
                               CpuidRegisters leaf_2);

// The TLBs of the CPU the calling thread runs on (the caller pins it first), read with CPUID
// on x86-64 and decoded by vendor; nothing on other processors and other architectures.
ReportedTlbs reported_tlbs();
