// The data TLBs decoded from real processors' CPUID registers, and the running processor's.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "system/reported_tlbs.h"

namespace {

const char* const AMD_LEAVES = "cpuid leaves 0x80000005 and 0x80000006";

// "L1 4K 64 4-way; L2 2M 1024 fully", in the order listed.
std::string tlbs_text(const ReportedTlbs& reported)
{
    std::string text;
    for (const ReportedTlb& tlb : reported.tlbs) {
        text += (text.empty() ? "" : "; ") + std::string("L") + std::to_string(tlb.level) +
                (tlb.pages == PageSize::small ? " 4K " : " 2M ") + std::to_string(tlb.entries) +
                (tlb.ways == 0 ? " fully" : " " + std::to_string(tlb.ways) + "-way");
    }
    return text;
}

struct AmdProcessor {
    const char* what;
    CpuidRegisters leaf_80000005;
    CpuidRegisters leaf_80000006;
    const char* source;
    const char* tlbs;
};

const AmdProcessor AMD_PROCESSORS[] = {
    {"this machine: AMD EPYC under KVM",
     {0xff60ff40, 0xff60ff40, 0x300c0140, 0x20080140},
     {0x40802040, 0x60804040, 0x04006140, 0x0fe09140},
     AMD_LEAVES,
     "L1 4K 96 fully; L1 2M 96 fully; L2 4K 128 8-way; L2 2M 128 4-way"},
    {"Zen 2, AMD Ryzen 5 3600X",
     {0xff40ff40, 0xff40ff40, 0x20080140, 0x20080140},
     {0x48006400, 0x68006400, 0x02006140, 0x01009140},
     AMD_LEAVES,
     "L1 4K 64 fully; L1 2M 64 fully; L2 4K 2048 8-way; L2 2M 2048 4-way"},
    {"Zen 4, AMD Ryzen 9 7950X3D: L2 ways code 5 is 6 ways",
     {0xff48ff40, 0xff48ff40, 0x20080140, 0x20080140},
     {0x5c002200, 0x6c004200, 0x04006140, 0x02009140},
     AMD_LEAVES,
     "L1 4K 72 fully; L1 2M 72 fully; L2 4K 3072 8-way; L2 2M 3072 6-way"},
    // The Ryzen 5 3600X's registers with the 2 MiB L2 field's ways code made 9, which names no
    // ways for a TLB.
    {"a ways code without ways leaves its TLB out",
     {0xff40ff40, 0xff40ff40, 0x20080140, 0x20080140},
     {0x98006400, 0x68006400, 0x02006140, 0x01009140},
     AMD_LEAVES,
     "L1 4K 64 fully; L1 2M 64 fully; L2 4K 2048 8-way"},
    {"nothing: an Intel Core i7-12700K's extended leaves, which report the L2 cache alone",
     {0, 0, 0, 0},
     {0, 0, 0x05007040, 0},
     "",
     ""},
};

// Intel Core i7-12700K (Alder Lake), leaf 0x18 on a performance core (Golden Cove): 0 null
// and holding the last subleaf, 1 and 2 instruction TLBs, 3 the store-only TLB, 4 to 6 the
// load-only L1 TLBs for 4 KiB, 2 MiB and 1 GiB pages, 7 and 8 the second level's two halves.
const std::vector<CpuidRegisters> GOLDEN_COVE_LEAF_18 = {
    {0x00000008, 0x00000000, 0x00000000, 0x00000000},
    {0x00000000, 0x00080001, 0x00000020, 0x00004022},
    {0x00000000, 0x00080006, 0x00000004, 0x00004022},
    {0x00000000, 0x0010000f, 0x00000001, 0x00004125},
    {0x00000000, 0x00040001, 0x00000010, 0x00004024},
    {0x00000000, 0x00040006, 0x00000008, 0x00004024},
    {0x00000000, 0x00080008, 0x00000001, 0x00004124},
    {0x00000000, 0x00080007, 0x00000080, 0x00004043},
    {0x00000000, 0x00080009, 0x00000080, 0x00004043},
};
// Its leaf 2: 0xFE (TLBs in leaf 0x18), 0xFF (caches in leaf 4), 0xF0 (prefetching).
const CpuidRegisters ALDER_LAKE_LEAF_2 = {0x00feff01, 0x000000f0, 0, 0};
// Intel Xeon Gold 6252 (Cascade Lake), whose highest leaf is 0x16: 0x63, 0x03, 0xC3 and the
// instruction TLBs 0x76 and 0xB5.
const CpuidRegisters CASCADE_LAKE_LEAF_2 = {0x76036301, 0x00f0b5ff, 0, 0x00c30000};

struct IntelProcessor {
    const char* what;
    std::vector<CpuidRegisters> leaf_18;
    CpuidRegisters leaf_2;
    const char* source;
    const char* tlbs;
};

const IntelProcessor INTEL_PROCESSORS[] = {
    {"Alder Lake performance core: the store-only and 1 GiB TLBs left out, the halves added",
     GOLDEN_COVE_LEAF_18, ALDER_LAKE_LEAF_2, "cpuid leaf 0x18",
     "L1 4K 64 4-way; L1 2M 32 4-way; L2 4K 2048 16-way; L2 2M 1024 8-way"},
    {"Alder Lake with leaf 0x18 hidden, as a hypervisor may: leaf 2 says to look there",
     {},
     ALDER_LAKE_LEAF_2,
     "",
     ""},
    {"Cascade Lake, Intel Xeon Gold 6252: leaf 2",
     {},
     CASCADE_LAKE_LEAF_2,
     "cpuid leaf 2",
     "L1 4K 64 4-way; L1 2M 32 4-way; L2 4K 1536 6-way; L2 2M 1536 6-way"},
    {"Ivy Bridge, Intel Core i5-3337U: 0x5A, 0x03 and the 4 KiB-only 0xCA",
     {},
     {0x76035a01, 0x00f0b2ff, 0, 0x00ca0000},
     "cpuid leaf 2",
     "L1 4K 64 4-way; L1 2M 32 4-way; L2 4K 512 4-way"},
    // Golden Cove's instruction TLB subleaves beside Cascade Lake's leaf 2.
    {"a leaf 0x18 that lists no data TLB gives way to leaf 2",
     {GOLDEN_COVE_LEAF_18.begin(), GOLDEN_COVE_LEAF_18.begin() + 3},
     CASCADE_LAKE_LEAF_2,
     "cpuid leaf 2",
     "L1 4K 64 4-way; L1 2M 32 4-way; L2 4K 1536 6-way; L2 2M 1536 6-way"},
    // Cascade Lake's leaf 2 with bit 31 of EDX set: its 0xC3 is not a descriptor.
    {"a register with bit 31 set holds no descriptors",
     {},
     {0x76036301, 0x00f0b5ff, 0, 0x80c30000},
     "cpuid leaf 2",
     "L1 4K 64 4-way; L1 2M 32 4-way"},
    {"nothing: all zero", {}, {}, "", ""},
};

}  // namespace

TEST(ReportedTlbs, DecodeAmdExtendedLeaves)
{
    for (const AmdProcessor& processor : AMD_PROCESSORS) {
        SCOPED_TRACE(processor.what);
        const ReportedTlbs reported =
            decode_amd_tlbs(processor.leaf_80000005, processor.leaf_80000006);
        EXPECT_EQ(reported.source, processor.source);
        EXPECT_EQ(tlbs_text(reported), processor.tlbs);
    }
}

TEST(ReportedTlbs, DecodeIntelLeaves)
{
    for (const IntelProcessor& processor : INTEL_PROCESSORS) {
        SCOPED_TRACE(processor.what);
        const ReportedTlbs reported = decode_intel_tlbs(processor.leaf_18, processor.leaf_2);
        EXPECT_EQ(reported.source, processor.source);
        EXPECT_EQ(tlbs_text(reported), processor.tlbs);
    }
}

// Whatever this processor reports comes ordered and whole; on 64-bit ARM it reports nothing.
TEST(ReportedTlbs, RunningProcessorsAreOrderedAndWhole)
{
    const ReportedTlbs reported = reported_tlbs();
#if !defined(__x86_64__)
    EXPECT_EQ(reported.source, "");
    EXPECT_TRUE(reported.tlbs.empty());
#endif
    EXPECT_EQ(reported.source.empty(), reported.tlbs.empty());
    for (std::size_t i = 0; i < reported.tlbs.size(); ++i) {
        const ReportedTlb& tlb = reported.tlbs[i];
        EXPECT_GE(tlb.level, 1) << tlbs_text(reported);
        EXPECT_GT(tlb.entries, 0u) << tlbs_text(reported);
        if (i > 0) {
            const ReportedTlb& before = reported.tlbs[i - 1];
            EXPECT_TRUE(before.level < tlb.level ||
                        (before.level == tlb.level && before.pages < tlb.pages))
                << tlbs_text(reported);
        }
    }
}
