// Guards the machine code of the mixes of lines read and written (line_mixes.h), which load
// the memory beside mlp-map's timed chases: one pass of each mix's loop must be one group of
// its lines, an 8-byte load from each line read and plain stores over the whole of each line
// written, with the address stepped past the group, and nothing else of memory: no other
// load, no prefetch, no stack, no call. Else the memory would carry another mix than the one
// its curve is named after. The mixes are read in mlp-map, whose machine map runs them (or the
// program named by MLP_MAP_PROGRAM), in x86-64's or 64-bit ARM's terms.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "disassembly.h"
#include "kernel_loops.h"
#include "line_mixes.h"
#include "memory_units.h"
#include "test_support.h"

namespace {

constexpr long long LINE = static_cast<long long>(LINE_BYTES);

// Where a byte lies within its group of `group_bytes`, whichever group of the pass it is in:
// a loop whose first instruction is not the group's first reaches into the next group.
long long within_group(long long at, long long group_bytes)
{
    return (at % group_bytes + group_bytes) % group_bytes;
}

// What is wrong with a loop of a mix of `reads` lines read and `writes` written, one fault a
// line; empty when nothing is. Each access is placed by its offset from where the loop finds
// its one address register (or registers), as the loop steps them; the stores may be of any
// width, as long as together they cover each line written once, without a gap.
std::string line_mix_faults(const InstructionSet& set, const std::vector<Instruction>& loop,
                            bool frame_pointer, std::uint32_t reads, std::uint32_t writes)
{
    std::set<std::string> faults;
    std::map<std::string, long long> stepped;  // by how much each register has been stepped
    const auto offset = [&stepped](const Operation& op) {
        long long at = op.displacement;
        for (const auto& [name, scale] : op.address) {
            at += stepped[name] * scale;
        }
        return at;
    };
    std::vector<long long> loads;                         // offsets of the 8-byte loads
    std::vector<std::pair<long long, long long>> stores;  // offset and bytes of each store
    bool accessed = false;
    Operation first_access;
    for (const Instruction& instruction : loop) {
        const std::string text = instruction.mnemonic + " " + instruction.operands;
        const Operation op = set.operation(instruction);
        const StackAccess stack = set.stack_access(instruction, frame_pointer);
        if (stack.loads + stack.stores != 0 || set.is_call(instruction)) {
            faults.insert("stack or call: " + text);
        } else if (op.prefetches) {
            faults.insert("a prefetch: " + text);
        } else if (op.loaded_values > 0 && op.loaded_bytes != 8) {
            faults.insert("a load of " + std::to_string(op.loaded_bytes) + " bytes: " + text);
        } else if (op.stored_values > 0 && (op.non_temporal || op.stored_bytes == SCALABLE_BYTES)) {
            faults.insert("a non-temporal or scalable store: " + text);
        } else if (op.loaded_values + op.stored_values > 0) {
            if (!accessed) {
                accessed = true;
                first_access = op;
            } else if (op.address != first_access.address) {
                faults.insert("an access from another address: " + text);
            }
            for (unsigned k = 0; k < op.loaded_values; ++k) {
                loads.push_back(offset(op) + 8 * k);
            }
            for (unsigned k = 0; k < op.stored_values; ++k) {
                stores.emplace_back(offset(op) + op.stored_bytes * k, op.stored_bytes);
            }
        }
        if (!op.stepped.empty()) {
            stepped[op.stepped] += op.step;
        }
    }
    const long long group_bytes = (reads + writes) * LINE;

    // One load within each line read.
    std::vector<long long> lines_loaded;
    for (long long at : loads) {
        const long long in_group = within_group(at, group_bytes);
        lines_loaded.push_back(in_group % LINE <= LINE - 8 ? in_group / LINE : -1);
    }
    std::sort(lines_loaded.begin(), lines_loaded.end());
    std::vector<long long> lines_read(reads);
    for (std::uint32_t line = 0; line < reads; ++line) {
        lines_read[line] = line;
    }
    if (lines_loaded != lines_read) {
        std::ostringstream fault;
        fault << loads.size() << " 8-byte loads at offsets";
        for (long long at : loads) {
            fault << " " << at;
        }
        fault << ": not one in each of the " << reads << " lines read";
        faults.insert(fault.str());
    }

    // Every byte of the lines written, once.
    std::vector<std::pair<long long, long long>> covered;
    for (const auto& [at, bytes] : stores) {
        covered.emplace_back(within_group(at, group_bytes), bytes);
    }
    std::sort(covered.begin(), covered.end());
    long long end = reads * LINE;
    bool whole = true;
    for (const auto& [at, bytes] : covered) {
        whole = whole && at == end;
        end = at + bytes;
    }
    if (!whole || end != group_bytes) {
        std::ostringstream fault;
        fault << stores.size() << " stores at offsets";
        for (const auto& [at, bytes] : stores) {
            fault << " " << at << " (" << bytes << " bytes)";
        }
        fault << ": not the whole of the " << writes << " lines written after " << reads << " read";
        faults.insert(fault.str());
    }

    first_access.displacement = 0;
    const long long step = accessed ? offset(first_access) : 0;
    if (step != group_bytes) {
        faults.insert("the address stepped by " + std::to_string(step) +
                      " a pass, not one group of " + std::to_string(group_bytes) + " bytes");
    }
    std::string text;
    for (const std::string& fault : faults) {
        text += fault + "\n";
    }
    return text;
}

TEST(LineMixChecks, FindAccessesThatAreNotTheGroupsLinesReadAndWritten)
{
    // GCC's 3:1 on x86-64, stepping the address among the accesses, with one instruction
    // changed at `at`.
    const auto gcc_3_1 = [](std::size_t at, const char* instead) {
        std::vector<Instruction> loop =
            listed({"mov (%rdi),%rcx", "add 0x40(%rdi),%rcx", "mov %rdx,0xc0(%rdi)",
                    "add $0x100,%rdi", "add -0x80(%rdi),%rcx", "mov %rdx,-0x38(%rdi)",
                    "add %rcx,%rax", "mov %rdx,-0x30(%rdi)", "mov %rdx,-0x28(%rdi)",
                    "mov %rdx,-0x20(%rdi)", "mov %rdx,-0x18(%rdi)", "mov %rdx,-0x10(%rdi)",
                    "mov %rdx,-0x8(%rdi)", "sub $0x1,%rsi", "jne 40 <f+0x10>"});
        if (instead != nullptr) {
            loop[at] = listed({instead})[0];
        }
        return loop;
    };
    const struct {
        const char* what;
        const InstructionSet* set;
        std::uint32_t reads;
        std::uint32_t writes;
        std::vector<Instruction> loop;
        const char* fault;  // a part of the fault found, empty for none
    } cases[] = {
        {"GCC's 3:1", &x86_64, 3, 1, gcc_3_1(0, nullptr), ""},
        {"Clang's 1:1", &x86_64, 1, 1,
         listed({"add (%rdi),%rax", "mov %rdx,0x40(%rdi)", "mov %rdx,0x48(%rdi)",
                 "mov %rdx,0x50(%rdi)", "mov %rdx,0x58(%rdi)", "mov %rdx,0x60(%rdi)",
                 "mov %rdx,0x68(%rdi)", "mov %rdx,0x70(%rdi)", "mov %rdx,0x78(%rdi)",
                 "sub $0xffffffffffffff80,%rdi", "add $0xffffffffffffffff,%rsi",
                 "jne 110 <f+0x10>"}),
         ""},
        {"reads alone", &x86_64, 1, 0,
         listed({"add (%rdi),%rax", "add $0x40,%rdi", "sub $0x1,%rsi", "jne 10 <f+0x10>"}), ""},
        {"the line written in 16-byte stores", &x86_64, 0, 1,
         listed({"movups %xmm0,(%rdi)", "movups %xmm0,0x10(%rdi)", "movups %xmm0,0x20(%rdi)",
                 "movups %xmm0,0x30(%rdi)", "add $0x40,%rdi", "sub $0x1,%rsi", "jne 10 <f+0x10>"}),
         ""},
        {"a second word of a line read", &x86_64, 3, 1, gcc_3_1(6, "add 0x8(%rdi),%rax"),
         "4 8-byte loads"},
        {"a line written read too", &x86_64, 3, 1, gcc_3_1(6, "add -0x40(%rdi),%rax"),
         "not one in each of the 3 lines read"},
        {"a line read left out", &x86_64, 3, 1, gcc_3_1(4, "nop"), "2 8-byte loads"},
        {"a word of the line written left out", &x86_64, 3, 1, gcc_3_1(9, "nop"),
         "not the whole of the 1 lines written"},
        {"a word written twice", &x86_64, 3, 1, gcc_3_1(9, "mov %rdx,-0x18(%rdi)"),
         "not the whole"},
        {"a non-temporal store", &x86_64, 3, 1, gcc_3_1(9, "movnti %rdx,-0x20(%rdi)"),
         "a non-temporal"},
        {"a 4-byte load", &x86_64, 3, 1, gcc_3_1(0, "mov (%rdi),%ecx"), "a load of 4 bytes"},
        {"a prefetch", &x86_64, 3, 1, gcc_3_1(6, "prefetcht0 0x1000(%rdi)"), "a prefetch"},
        {"a spill", &x86_64, 3, 1, gcc_3_1(6, "mov %rax,-0x8(%rsp)"), "stack or call"},
        {"a call", &x86_64, 3, 1, gcc_3_1(6, "call 1000 <memset@plt>"), "stack or call"},
        {"two groups a pass", &x86_64, 3, 1, gcc_3_1(3, "add $0x200,%rdi"),
         "stepped by 512 a pass"},
        {"a store through another register", &x86_64, 3, 1, gcc_3_1(9, "mov %rdx,-0x20(%r8)"),
         "from another address"},
        {"GCC's 3:1 on 64-bit ARM", &aarch64, 3, 1,
         listed({"ldr x6, [x3]", "stp x2, x2, [x3, #192]", "subs x1, x1, #0x1", "ldr x4, [x3, #64]",
                 "stp x2, x2, [x3, #208]", "ldr x5, [x3, #128]", "stp x2, x2, [x3, #224]",
                 "add x4, x4, x6", "stp x2, x2, [x3, #240]", "add x0, x0, x5", "add x0, x4, x0",
                 "add x3, x3, #0x100", "b.ne 30 <f+0x30>  // b.any"}),
         ""},
        {"writes stepping their address", &aarch64, 0, 1,
         listed({"stp x2, x2, [x0], #16", "stp x2, x2, [x0], #16", "stp x2, x2, [x0], #16",
                 "stp x2, x2, [x0], #16", "subs x1, x1, #0x1", "b.ne 10 <f+0x10>  // b.any"}),
         ""},
        {"a non-temporal pair", &aarch64, 0, 1,
         listed({"stnp x2, x2, [x0]", "stp x2, x2, [x0, #16]", "stp x2, x2, [x0, #32]",
                 "stp x2, x2, [x0, #48]", "add x0, x0, #0x40", "subs x1, x1, #0x1",
                 "b.ne 10 <f+0x10>  // b.any"}),
         "a non-temporal"},
        {"a load pair", &aarch64, 1, 0,
         listed({"ldp x3, x4, [x0]", "add x5, x5, x3", "add x0, x0, #0x40", "subs x1, x1, #0x1",
                 "b.ne 10 <f+0x10>  // b.any"}),
         "2 8-byte loads"},
    };
    for (const auto& c : cases) {
        const std::string faults = line_mix_faults(*c.set, c.loop, false, c.reads, c.writes);
        if (*c.fault == '\0') {
            EXPECT_EQ(faults, "") << c.what;
        } else {
            EXPECT_NE(faults.find(c.fault), std::string::npos) << c.what << ": " << faults;
        }
    }
}

TEST(LineMixLoops, EachMixLoadsAWordOfEachLineReadAndStoresTheWholeOfEachLineWritten)
{
    for (const LineMix& mix : line_mixes()) {
        SCOPED_TRACE(mix.name);
        // The mix's instance, as line_mixes.cpp names it.
        const std::string name =
            "::mix_lines<" + std::to_string(mix.reads) + "u, " + std::to_string(mix.writes) + "u>(";
        const std::uint32_t reads = mix.reads;
        const std::uint32_t writes = mix.writes;
        check_kernel_loops(
            map_program(), name,
            [reads, writes](const InstructionSet& set, const std::vector<Instruction>& loop,
                            bool frame_pointer) {
                return line_mix_faults(set, loop, frame_pointer, reads, writes);
            });
    }
}

}  // namespace
