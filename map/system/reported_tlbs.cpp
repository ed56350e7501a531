#include "system/reported_tlbs.h"

#include <algorithm>
#include <cstring>
#include <optional>

#if defined(__x86_64__)
#include <cpuid.h>
#endif

namespace {

std::uint32_t bits(std::uint32_t value, int low, int count)
{
    return (value >> low) & ((1u << count) - 1);
}

// A second structure at a level and page size already listed adds its entries: Golden Cove's
// second level is two 8-way halves over the same sets, one beside 2 MiB pages and one beside
// 1 GiB pages, which together hold 2048 entries of 4 KiB pages. Over the same sets the ways
// add up too; otherwise the larger structure's ways stand for both.
void add_tlb(std::vector<ReportedTlb>& tlbs, const ReportedTlb& tlb)
{
    for (ReportedTlb& listed : tlbs) {
        if (listed.level != tlb.level || listed.pages != tlb.pages)
            continue;
        const bool same_sets =
            listed.ways > 0 && tlb.ways > 0 &&
            std::uint64_t{listed.entries} * tlb.ways == std::uint64_t{tlb.entries} * listed.ways;
        if (same_sets)
            listed.ways += tlb.ways;
        else if (tlb.entries > listed.entries)
            listed.ways = tlb.ways;
        listed.entries += tlb.entries;
        return;
    }
    tlbs.push_back(tlb);
}

ReportedTlbs reported(const char* source, std::vector<ReportedTlb> tlbs)
{
    std::sort(tlbs.begin(), tlbs.end(), [](const ReportedTlb& a, const ReportedTlb& b) {
        return a.level != b.level ? a.level < b.level : a.pages < b.pages;
    });
    ReportedTlbs result;
    if (!tlbs.empty())
        result.source = source;
    result.tlbs = std::move(tlbs);
    return result;
}

// AMD's L1 fields give the ways themselves, 0xFF for fully associative (0 is reserved).
void add_amd_l1(std::vector<ReportedTlb>& tlbs, std::uint32_t reg, PageSize pages)
{
    const std::uint32_t ways = bits(reg, 24, 8);
    const std::uint32_t entries = bits(reg, 16, 8);
    if (ways != 0 && entries != 0)
        add_tlb(tlbs, {1, pages, entries, ways == 0xff ? 0 : ways});
}

// AMD's L2 fields give a code for the ways (AMD64 Architecture Programmer's Manual vol. 3,
// appendix E: the L2/L3 cache and TLB associativity field). 0 is a disabled TLB; 7 is
// reserved and 9 points to leaf 0x8000001D, which describes caches only: no ways for a TLB.
std::optional<std::uint32_t> amd_l2_ways(std::uint32_t code)
{
    constexpr int NONE = -1;
    constexpr int FULLY = 0;
    constexpr int WAYS[16] = {NONE, 1, 2, 3, 4, 6, 8, NONE, 16, NONE, 32, 48, 64, 96, 128, FULLY};
    if (WAYS[code] == NONE)
        return std::nullopt;
    return static_cast<std::uint32_t>(WAYS[code]);
}

void add_amd_l2(std::vector<ReportedTlb>& tlbs, std::uint32_t reg, PageSize pages)
{
    const std::optional<std::uint32_t> ways = amd_l2_ways(bits(reg, 28, 4));
    const std::uint32_t entries = bits(reg, 16, 12);
    if (ways && entries != 0)
        add_tlb(tlbs, {2, pages, entries, *ways});
}

// Leaf 0x18's translation types (EDX bits 4:0) that serve loads: data, unified and load-only.
// Store-only TLBs are left out: the measured walks load.
bool serves_loads(std::uint32_t type)
{
    return type == 1 || type == 3 || type == 4;
}

std::vector<ReportedTlb> leaf_18_tlbs(const std::vector<CpuidRegisters>& subleaves)
{
    std::vector<ReportedTlb> tlbs;
    for (const CpuidRegisters& sub : subleaves) {
        if (!serves_loads(bits(sub.edx, 0, 5)))
            continue;
        const int level = static_cast<int>(bits(sub.edx, 5, 3));
        const bool fully = bits(sub.edx, 8, 1) != 0;
        const std::uint32_t ways = bits(sub.ebx, 16, 16);
        const std::uint32_t entries = ways * sub.ecx;
        if (level == 0 || entries == 0)
            continue;
        const std::uint32_t listed_ways = fully ? 0 : ways;
        if (bits(sub.ebx, 0, 1) != 0)
            add_tlb(tlbs, {level, PageSize::small, entries, listed_ways});
        if (bits(sub.ebx, 1, 1) != 0)
            add_tlb(tlbs, {level, PageSize::large, entries, listed_ways});
    }
    return tlbs;
}

// A data or shared TLB among leaf 2's descriptors (Intel SDM vol. 2A, CPUID, the table of
// leaf 2 descriptors). The SDM names no level: a plain data TLB, a "TLB0" and a micro-TLB are
// the first level; a "TLB1", a shared second-level TLB and a larger TLB behind a micro-TLB
// (0x64 and 0x6B/0x6C) the second. Descriptors of 4 MiB pages count for 2 MiB pages, which
// take the same entries in 64-bit mode; those that give no ways (0x5B to 0x5D) are
// NetBurst's fully associative TLBs.
struct Descriptor {
    std::uint8_t code;
    int level;
    bool small;
    bool large;
    std::uint32_t entries;
    std::uint32_t ways;
};

constexpr Descriptor DESCRIPTORS[] = {
    {0x03, 1, true, false, 64, 4},  {0x04, 1, false, true, 8, 4},   {0x05, 2, false, true, 32, 4},
    {0x56, 1, false, true, 16, 4},  {0x57, 1, true, false, 16, 4},  {0x59, 1, true, false, 16, 0},
    {0x5A, 1, false, true, 32, 4},  {0x5B, 1, true, true, 64, 0},   {0x5C, 1, true, true, 128, 0},
    {0x5D, 1, true, true, 256, 0},  {0x63, 1, false, true, 32, 4},  {0x64, 2, true, false, 512, 4},
    {0x6A, 1, true, false, 64, 8},  {0x6B, 2, true, false, 256, 8}, {0x6C, 2, false, true, 128, 8},
    {0xA0, 1, true, false, 32, 0},  {0xB3, 1, true, false, 128, 4}, {0xB4, 2, true, false, 256, 4},
    {0xBA, 2, true, false, 64, 4},  {0xC0, 1, true, true, 8, 4},    {0xC1, 2, true, true, 1024, 8},
    {0xC2, 1, false, true, 16, 4},  {0xC3, 2, true, true, 1536, 6}, {0xC4, 1, false, true, 32, 4},
    {0xCA, 2, true, false, 512, 4},
};

// 0xFE: leaf 2's TLB descriptors are not to be read; leaf 0x18 describes the TLBs.
constexpr std::uint8_t SEE_LEAF_18 = 0xFE;

std::vector<ReportedTlb> leaf_2_tlbs(CpuidRegisters leaf_2)
{
    const std::uint32_t regs[] = {leaf_2.eax, leaf_2.ebx, leaf_2.ecx, leaf_2.edx};
    std::vector<std::uint8_t> codes;
    for (int r = 0; r < 4; ++r) {
        if (bits(regs[r], 31, 1) != 0)
            continue;  // a register with bit 31 set holds no descriptors
        // EAX's low byte is a count of calls, not a descriptor.
        for (int byte = r == 0 ? 1 : 0; byte < 4; ++byte)
            codes.push_back(static_cast<std::uint8_t>(bits(regs[r], 8 * byte, 8)));
    }
    std::vector<ReportedTlb> tlbs;
    if (std::find(codes.begin(), codes.end(), SEE_LEAF_18) != codes.end())
        return tlbs;
    for (std::uint8_t code : codes) {
        for (const Descriptor& d : DESCRIPTORS) {
            if (d.code != code)
                continue;
            if (d.small)
                add_tlb(tlbs, {d.level, PageSize::small, d.entries, d.ways});
            if (d.large)
                add_tlb(tlbs, {d.level, PageSize::large, d.entries, d.ways});
        }
    }
    return tlbs;
}

}  // namespace

ReportedTlbs decode_amd_tlbs(CpuidRegisters leaf_80000005, CpuidRegisters leaf_80000006)
{
    std::vector<ReportedTlb> tlbs;
    // The 2 MiB fields count 2 MiB pages (a 4 MiB page of legacy modes takes two entries).
    add_amd_l1(tlbs, leaf_80000005.ebx, PageSize::small);
    add_amd_l1(tlbs, leaf_80000005.eax, PageSize::large);
    add_amd_l2(tlbs, leaf_80000006.ebx, PageSize::small);
    add_amd_l2(tlbs, leaf_80000006.eax, PageSize::large);
    return reported("cpuid leaves 0x80000005 and 0x80000006", std::move(tlbs));
}

ReportedTlbs decode_intel_tlbs(const std::vector<CpuidRegisters>& leaf_18_subleaves,
                               CpuidRegisters leaf_2)
{
    std::vector<ReportedTlb> tlbs = leaf_18_tlbs(leaf_18_subleaves);
    if (!tlbs.empty())
        return reported("cpuid leaf 0x18", std::move(tlbs));
    return reported("cpuid leaf 2", leaf_2_tlbs(leaf_2));
}

#if defined(__x86_64__)

namespace {

CpuidRegisters cpuid(std::uint32_t leaf, std::uint32_t subleaf = 0)
{
    CpuidRegisters r;
    __cpuid_count(leaf, subleaf, r.eax, r.ebx, r.ecx, r.edx);
    return r;
}

// Leaf 0x18's subleaf 0 names the last subleaf; a hypervisor's figure could be anything.
constexpr std::uint32_t MOST_LEAF_18_SUBLEAVES = 64;

}  // namespace

ReportedTlbs reported_tlbs()
{
    const CpuidRegisters leaf_0 = cpuid(0);
    char vendor[13] = {};
    std::memcpy(vendor, &leaf_0.ebx, 4);
    std::memcpy(vendor + 4, &leaf_0.edx, 4);
    std::memcpy(vendor + 8, &leaf_0.ecx, 4);
    const std::string name = vendor;

    if (name == "AuthenticAMD" || name == "HygonGenuine") {
        const std::uint32_t most_extended = cpuid(0x80000000).eax;
        if (most_extended < 0x80000005)
            return {};
        const CpuidRegisters l2 =
            most_extended >= 0x80000006 ? cpuid(0x80000006) : CpuidRegisters{};
        return decode_amd_tlbs(cpuid(0x80000005), l2);
    }
    if (name == "GenuineIntel") {
        std::vector<CpuidRegisters> subleaves;
        if (leaf_0.eax >= 0x18) {
            const std::uint32_t last = std::min(cpuid(0x18).eax, MOST_LEAF_18_SUBLEAVES - 1);
            for (std::uint32_t sub = 0; sub <= last; ++sub)
                subleaves.push_back(cpuid(0x18, sub));
        }
        const CpuidRegisters leaf_2 = leaf_0.eax >= 2 ? cpuid(2) : CpuidRegisters{};
        return decode_intel_tlbs(subleaves, leaf_2);
    }
    return {};
}

#else

// 64-bit ARM has no instruction that reports TLBs to user code.
ReportedTlbs reported_tlbs()
{
    return {};
}

#endif
