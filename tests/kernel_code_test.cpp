// Guards the machine code of the kernels in the built programs and in mlp-map: each kernel's
// loop must hold exactly K loads of its kind (byte loads for the byte chains, loads whose
// address is a state held in a register for the chase chains) and scalar arithmetic, with no
// call and no vector instruction, or the programs would time the compiler's choices instead
// of the memory. The chase loop must also leave the stack alone up to the K from which its
// build has more chains than registers, and spill from there on (CHASE_SPILLS). mlp-map's reads
// and writes of the chase buffer's lines beside the chains are checked for what they time: the
// reads in a given order take every address from the index array, never from a word read from
// a line, and leave the stack alone; the writes in a given order store a word a line at an
// address from the index array and load nothing else; each form of the sweeps over the lines
// loads (or stores, plainly or around the caches) whole lines in its own width and nothing
// else.
// The loop that gives the core's clock must hold its chain of dependent adds and nothing else
// but its count, or the clock would be off. Reads x86-64 and 64-bit ARM programs, each in the
// terms of its own instruction set. The mixes of lines read and written, which load the memory
// beside the timed chases, have their own checks (line_mix_code_test.cpp).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <initializer_list>
#include <map>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "chase_chains.h"
#include "core_clock.h"
#include "disassembly.h"
#include "kernel_loops.h"
#include "test_support.h"

namespace {

// What is wrong with a loop of the reads in a given order, one fault a line; empty when
// nothing is. Every 8-byte read of a line, and the prefetch of a line ahead beside it, must take
// its address from a 4-byte read of an index array, one each; no address may hold a value
// computed from a line's word, in this pass or (through the registers the loop carries) the one
// before; and nothing goes to the stack.
std::string random_read_faults(const InstructionSet& set, const std::vector<Instruction>& loop,
                               bool frame_pointer)
{
    std::set<std::string> faults;
    unsigned word_reads = 0;
    unsigned index_reads = 0;
    unsigned prefetches = 0;
    std::set<std::string> from_words;  // registers holding a value computed from a line's word
    // The second pass meets the registers as the first leaves them.
    for (int pass = 0; pass < 2; ++pass) {
        for (const Instruction& instruction : loop) {
            const Operation op = set.operation(instruction);
            for (const auto& [name, scale] : op.address) {
                if (from_words.count(name) != 0) {
                    faults.insert("address from a word read from a line: " + instruction.mnemonic +
                                  " " + instruction.operands);
                }
            }
            bool from_word = op.loaded_values > 0 && op.loaded_bytes >= 8;
            for (const std::string& name : op.reads) {
                from_word = from_word || from_words.count(name) != 0;
            }
            for (const std::string& name : op.writes) {
                if (from_word) {
                    from_words.insert(name);
                } else {
                    from_words.erase(name);
                }
            }
            if (pass == 1) {
                continue;
            }
            word_reads += op.loaded_bytes >= 8 ? op.loaded_values : 0;
            index_reads += op.loaded_bytes == 4 ? op.loaded_values : 0;
            prefetches += op.prefetches ? 1 : 0;
            const StackAccess stack = set.stack_access(instruction, frame_pointer);
            if (stack.loads + stack.stores != 0 || set.is_call(instruction)) {
                faults.insert("stack or call: " + instruction.mnemonic + " " +
                              instruction.operands);
            }
        }
    }
    if (word_reads == 0 || word_reads + prefetches != index_reads) {
        faults.insert(std::to_string(word_reads) + " reads of line words and " +
                      std::to_string(prefetches) + " prefetches against " +
                      std::to_string(index_reads) + " reads of indexes");
    }
    if (prefetches != word_reads) {
        faults.insert(std::to_string(prefetches) + " prefetches against " +
                      std::to_string(word_reads) + " reads of line words");
    }
    std::string text;
    for (const std::string& fault : faults) {
        text += fault + "\n";
    }
    return text;
}

// What a sweep over the lines (line_sweeps.h) does with them, as its loops must show it.
struct Sweep {
    unsigned bytes;           // of each load or store: the form's width, SCALABLE_BYTES for SVE
    bool writes;              // stores, where a read loads
    bool non_temporal;        // every store around the caches
    bool prefetched = false;  // each line also prefetched ahead of the loads
};

// What is wrong with a loop of a sweep, one fault a line; empty when nothing is. A read only
// loads, a write only stores, each of the form's width (non-temporal for such a write), from
// one address that the loop steps; together the accesses must cover a whole number of 64-byte
// lines without a gap, and the loop step the address past them. A prefetched read also
// prefetches each of those lines, at the loads' address beyond the last of them, and no other
// sweep prefetches. For SVE, whose vector length the loop learns at run time, the cover and the
// prefetches' count are left to the unit tests.
std::string sweep_faults(const InstructionSet& set, const std::vector<Instruction>& loop,
                         bool frame_pointer, const Sweep& sweep)
{
    std::string faults;
    std::map<std::string, long long> stepped;  // by how much each register has been stepped
    const auto offset = [&stepped](const Operation& op) {
        long long at = op.displacement;
        for (const auto& [name, scale] : op.address) {
            at += stepped[name] * scale;
        }
        return at;
    };
    const char* access = sweep.writes ? "store" : "load";
    std::vector<long long> offsets;
    std::vector<std::pair<long long, std::string>> prefetches;  // offset and instruction
    Operation first_access;
    Operation first_prefetch;
    for (const Instruction& instruction : loop) {
        const std::string text = instruction.mnemonic + " " + instruction.operands;
        const Operation op = set.operation(instruction);
        if (op.prefetches) {
            if (!sweep.prefetched) {
                faults += "a prefetch: " + text + "\n";
            }
            if (prefetches.empty()) {
                first_prefetch = op;
            } else if (op.address != first_prefetch.address && sweep.bytes != SCALABLE_BYTES) {
                faults += "a prefetch from another address: " + text + "\n";
            }
            prefetches.emplace_back(offset(op), text);
        }
        const StackAccess stack = set.stack_access(instruction, frame_pointer);
        const unsigned values = sweep.writes ? op.stored_values : op.loaded_values;
        const unsigned bytes = sweep.writes ? op.stored_bytes : op.loaded_bytes;
        if (stack.loads + stack.stores != 0 || set.is_call(instruction)) {
            faults += "stack or call: " + text + "\n";
        } else if ((sweep.writes ? op.loaded_values : op.stored_values) > 0) {
            faults += std::string("a ") + (sweep.writes ? "load" : "store") + ": " + text + "\n";
        } else if (values > 0 && bytes != sweep.bytes) {
            faults += std::string("a ") + access + " of " +
                      (bytes == SCALABLE_BYTES ? "a whole SVE vector" : std::to_string(bytes)) +
                      " bytes: " + text + "\n";
        } else if (values > 0 && sweep.writes && op.non_temporal != sweep.non_temporal) {
            faults += std::string(op.non_temporal ? "a non-temporal" : "a plain") +
                      " store: " + text + "\n";
        } else if (values > 0) {
            if (offsets.empty()) {
                first_access = op;
            } else if (op.address != first_access.address && sweep.bytes != SCALABLE_BYTES) {
                faults += std::string("a ") + access + " from another address: " + text + "\n";
            }
            for (unsigned k = 0; k < values; ++k) {
                offsets.push_back(offset(op) + static_cast<long long>(sweep.bytes) * k);
            }
        }
        if (!op.stepped.empty()) {
            stepped[op.stepped] += op.step;
        }
    }
    if (sweep.prefetched && prefetches.empty()) {
        faults += "no prefetch\n";
    }
    if (sweep.bytes == SCALABLE_BYTES) {
        if (offsets.empty()) {
            faults += std::string("no ") + access + " of a whole SVE vector\n";
        }
        return faults;
    }
    std::sort(offsets.begin(), offsets.end());
    const auto width = static_cast<long long>(sweep.bytes);
    const auto bytes = static_cast<long long>(width * offsets.size());
    bool whole = !offsets.empty() && bytes % 64 == 0;
    for (std::size_t k = 1; k < offsets.size(); ++k) {
        whole = whole && offsets[k] == offsets[k - 1] + width;
    }
    first_access.displacement = 0;
    const long long step = offsets.empty() ? 0 : offset(first_access);
    if (!whole || step != bytes) {
        std::ostringstream fault;
        fault << offsets.size() << " " << width << "-byte " << access << "s at offsets";
        for (long long at : offsets) {
            fault << " " << at;
        }
        fault << ", the address stepped by " << step << ": not whole lines, one after another\n";
        faults += fault.str();
    }
    if (sweep.prefetched && !prefetches.empty()) {
        if (static_cast<long long>(prefetches.size()) * 64 != bytes) {
            faults += std::to_string(prefetches.size()) + " prefetches for " +
                      std::to_string(bytes / 64) + " lines\n";
        }
        if (first_prefetch.address != first_access.address) {
            faults +=
                "a prefetch from another address than the loads': " + prefetches.front().second +
                "\n";
        }
        for (const auto& [at, text] : prefetches) {
            if (!offsets.empty() && at < offsets.back() + 64) {
                faults += "a prefetch not ahead of the loads: " + text + "\n";
            }
        }
    }
    return faults;
}

// What is wrong with a loop of the writes in a given order, one fault a line; empty when
// nothing is. It loads only the index array, 4 bytes a line, and stores 8 bytes a line, each at
// an address computed from an index read in the same pass: never a load of a line, and
// nothing to the stack.
std::string ordered_write_faults(const InstructionSet& set, const std::vector<Instruction>& loop,
                                 bool frame_pointer)
{
    std::set<std::string> faults;
    unsigned stores = 0;
    unsigned index_reads = 0;
    unsigned prefetches = 0;
    std::set<std::string> from_index;  // registers holding a value computed from an index read
    for (const Instruction& instruction : loop) {
        const std::string text = instruction.mnemonic + " " + instruction.operands;
        const Operation op = set.operation(instruction);
        const StackAccess stack = set.stack_access(instruction, frame_pointer);
        if (stack.loads + stack.stores != 0 || set.is_call(instruction)) {
            faults.insert("stack or call: " + text);
            continue;
        }
        if (op.loaded_values > 0 && op.loaded_bytes != 4) {
            faults.insert("a load of " + std::to_string(op.loaded_bytes) + " bytes: " + text);
        }
        index_reads += op.loaded_bytes == 4 ? op.loaded_values : 0;
        const bool indexed =
            std::any_of(op.address.begin(), op.address.end(),
                        [&](const auto& part) { return from_index.count(part.first) != 0; });
        if (op.prefetches) {
            prefetches += 1;
            if (!indexed) {
                faults.insert("a prefetch not at an address from an index: " + text);
            }
        }
        if (op.stored_values > 0) {
            stores += op.stored_values;
            if (op.stored_bytes != 8 || !indexed) {
                faults.insert("not an 8-byte store to an address from an index: " + text);
            }
        }
        bool derived = op.loaded_values > 0;
        for (const std::string& name : op.reads) {
            derived = derived || from_index.count(name) != 0;
        }
        for (const std::string& name : op.writes) {
            if (derived) {
                from_index.insert(name);
            } else {
                from_index.erase(name);
            }
        }
    }
    if (stores == 0 || stores + prefetches != index_reads || prefetches != stores) {
        faults.insert(std::to_string(stores) + " stores and " + std::to_string(prefetches) +
                      " prefetches against " + std::to_string(index_reads) + " reads of indexes");
    }
    std::string text;
    for (const std::string& fault : faults) {
        text += fault + "\n";
    }
    return text;
}

// What is wrong with the loop of the dependent adds, one fault a line; empty when nothing is.
// It must hold ADDS_PER_ROUND adds to one register, each reading what the one before wrote, of
// one other register that the loop leaves alone; besides them only the loop's counter, stepped
// once, at most one compare and the backward branch: no memory, no call, no vector register.
// Anything more would be timed beside the chain, and a second chain would halve the time.
std::string dependent_add_faults(const InstructionSet& set, const std::vector<Instruction>& loop,
                                 bool frame_pointer)
{
    std::set<std::string> faults;
    std::set<std::string> written;  // every register that the loop writes
    std::set<std::string> values;   // the registers that the adds write
    std::set<std::string> steps;    // and the other register that each reads
    std::set<std::string> counters;
    unsigned adds = 0;
    unsigned compares = 0;
    for (std::size_t k = 0; k < loop.size(); ++k) {
        const Instruction& instruction = loop[k];
        const std::string text = instruction.mnemonic + " " + instruction.operands;
        const Operation op = set.operation(instruction);
        written.insert(op.writes.begin(), op.writes.end());
        const StackAccess stack = set.stack_access(instruction, frame_pointer);
        if (set.is_branch(instruction)) {
            if (k + 1 != loop.size()) {
                faults.insert("a branch within the loop: " + text);
            }
        } else if (set.is_call(instruction)) {
            faults.insert("a call: " + text);
        } else if (set.uses_vector_register(instruction)) {
            faults.insert("a vector register: " + text);
        } else if (!op.address.empty() || stack.loads + stack.stores != 0) {
            faults.insert("a memory access: " + text);
        } else if (!op.stepped.empty()) {
            counters.insert(op.stepped);
        } else if (op.writes.empty() && !op.reads.empty()) {
            ++compares;
        } else if (instruction.mnemonic == "add" && op.writes.size() == 1 && op.reads.size() == 2 &&
                   (op.reads[0] == op.writes[0]) != (op.reads[1] == op.writes[0])) {
            ++adds;
            values.insert(op.writes[0]);
            steps.insert(op.reads[0] == op.writes[0] ? op.reads[1] : op.reads[0]);
        } else {
            faults.insert("neither an add of the chain nor the loop's count: " + text);
        }
    }
    if (adds != ADDS_PER_ROUND) {
        faults.insert(std::to_string(adds) + " adds of a register to another against " +
                      std::to_string(ADDS_PER_ROUND));
    }
    if (values.size() > 1) {
        faults.insert(std::to_string(values.size()) + " registers added to: more than one chain");
    }
    for (const std::string& step : steps) {
        if (written.count(step) != 0 || steps.size() > 1) {
            faults.insert("the register added, " + step + ", is not one step left alone");
        }
    }
    if (counters.size() != 1 || compares > 1) {
        faults.insert(std::to_string(counters.size()) + " registers stepped and " +
                      std::to_string(compares) + " compares: not one counter");
    }
    std::string text;
    for (const std::string& fault : faults) {
        text += fault + "\n";
    }
    return text;
}

TEST(InstructionSets, FindVectorRegistersInOperandsNotInSymbolNames)
{
    const struct {
        const InstructionSet* set;
        Instruction instruction;
        bool vector;
    } cases[] = {
        {&x86_64, {0, "movdqa", "%xmm0,%xmm1"}, true},
        {&x86_64, {0, "paddq", "%mm1,%mm0"}, true},
        {&x86_64, {0, "movzbl", "(%rdx,%rax,1),%eax"}, false},
        {&x86_64, {0, "jne", "401a2b <summed_mmio_reads()+0x4b>"}, false},
        {&aarch64, {0, "ldr", "q0, [x1]"}, true},
        {&aarch64, {0, "add", "v0.16b, v0.16b, v1.16b"}, true},
        {&aarch64, {0, "ldrb", "w3, [x2, w3, uxtw]"}, false},
        {&aarch64, {0, "b.ne", "4005d0 <d1_loop(unsigned int)+0x10>"}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.set->uses_vector_register(c.instruction), c.vector)
            << c.instruction.mnemonic << " " << c.instruction.operands;
    }
}

TEST(InstructionSets, CountStackLoadsAndStores)
{
    const struct {
        const InstructionSet* set;
        Instruction instruction;
        bool frame_pointer;
        unsigned loads;
        unsigned stores;
    } cases[] = {
        {&x86_64, {0, "mov", "-0x20(%rsp),%rdx"}, false, 1, 0},
        {&x86_64, {0, "mov", "%rdx,-0x20(%rsp)"}, false, 0, 1},
        {&x86_64, {0, "cmp", "%eax,-0x14(%rsp)"}, false, 1, 0},
        {&x86_64, {0, "subl", "$0x1,-0x1c(%rsp)"}, false, 1, 1},
        {&x86_64, {0, "add", "0x8(%rsp),%rax"}, false, 1, 0},
        {&x86_64, {0, "mov", "(%rsp,%rax,8),%rdx"}, false, 1, 0},
        {&x86_64, {0, "lea", "0x8(%rsp),%rax"}, false, 0, 0},
        {&x86_64, {0, "push", "%rbx"}, false, 0, 1},
        {&x86_64, {0, "mov", "(%rcx),%rcx"}, false, 0, 0},
        {&x86_64, {0, "mov", "0x0(%rbp),%rbp"}, false, 0, 0},
        {&x86_64, {0, "mov", "-0x8(%rbp),%rax"}, true, 1, 0},
        {&aarch64, {0, "ldr", "x0, [sp, #104]"}, false, 1, 0},
        {&aarch64, {0, "str", "x0, [sp, #104]"}, false, 0, 1},
        {&aarch64, {0, "ldr", "w0, [sp, #116]"}, false, 1, 0},
        {&aarch64, {0, "ldp", "x19, x20, [sp, #16]"}, false, 2, 0},
        {&aarch64, {0, "stp", "x29, x30, [sp, #-128]!"}, false, 0, 2},
        {&aarch64, {0, "ldp", "x29, x30, [sp], #128"}, false, 2, 0},
        {&aarch64, {0, "ldr", "x3, [x3]"}, false, 0, 0},
        {&aarch64, {0, "add", "x0, sp, #0x10"}, false, 0, 0},
        {&aarch64, {0, "ldr", "x0, [x29, #24]"}, true, 1, 0},
        {&aarch64, {0, "ldr", "x0, [x29, #24]"}, false, 0, 0},
    };
    for (const auto& c : cases) {
        const StackAccess access = c.set->stack_access(c.instruction, c.frame_pointer);
        EXPECT_EQ(access.loads, c.loads) << c.instruction.mnemonic << " " << c.instruction.operands;
        EXPECT_EQ(access.stores, c.stores)
            << c.instruction.mnemonic << " " << c.instruction.operands;
    }
}

TEST(RunObjdump, ReportsTheFailureOnAMissingProgram)
{
    EXPECT_NE(objdump_listing("/nonexistent/program").exit_status, 0);
}

// The instances of one kernel template: instance K is the function whose name holds
// name_start + K + name_end, and its loop makes K loads of the kernel's kind.
struct Kernel {
    const char* label;  // in the test's name
    const char* name_start;
    const char* name_end;
    bool chase;  // chase loads, else byte loads
};

// The programs' kernels, and mlp-map's two; mlp-map's chase kernel takes 64-bit integers,
// whose name differs between Linux and Windows.
const Kernel PROGRAM_KERNEL = {"", " run_chains<", "u>()", false};
const Kernel MAP_BYTE_KERNEL = {"bytes", " run_byte_chains<", "u>(RunTimeBuffer)", false};
const Kernel MAP_CHASE_KERNEL = {"chase", " run_chase_chains<", "u>(unsigned char const*, ", true};

// The first K whose chase loop uses the stack, per build (instruction set and compiler): from
// there on each pass stores and reloads what the registers cannot hold, chain states or the
// loop counter, and mlp-map's figures at L1 and L2 time that traffic too; below it the loop
// must leave the stack alone. The loop holds its counter and the K chains in general
// registers. x86-64 has 16, less the stack pointer: 14 chains. 64-bit ARM has 31 (x0 to
// x30): 30 chains with Clang, 29 with GCC, which never gives x29, its frame pointer, to a
// chain. The compiler is mlp-map's, as CMake names it (CMAKE_CXX_COMPILER_ID): the guard's
// own, or the one in MLP_MAP_COMPILER, where the cross builds name theirs. The man page and
// the README quote these figures.
struct SpillBoundary {
    const InstructionSet* set;
    const char* compiler;
    unsigned first_spilling_chains;
};
const SpillBoundary CHASE_SPILLS[] = {
    {&x86_64, "GNU", 15},
    {&x86_64, "Clang", 15},
    {&aarch64, "GNU", 30},
    {&aarch64, "Clang", 31},
};

struct KernelCase {
    std::string program;
    const Kernel* kernel;
    unsigned chains;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const KernelCase& c, std::ostream* out)
{
    *out << c.program << " " << c.kernel->label << " K=" << c.chains;
}

class KernelLoop : public testing::TestWithParam<KernelCase> {};

TEST_P(KernelLoop, HoldsKLoadsNoCallNoVectorInstructionAndNoSpillBelowItsK)
{
    const KernelCase& c = GetParam();
    const std::string name = c.kernel->name_start + std::to_string(c.chains) + c.kernel->name_end;
    const Listing listing = objdump_listing(c.program);
    ASSERT_EQ(listing.exit_status, 0) << "objdump failed on " << c.program;
    const std::string& disassembly = listing.text;
    const InstructionSet* set = instruction_set_of(disassembly);
    ASSERT_NE(set, nullptr) << "no known instruction set in the disassembly of " << c.program;
    const std::vector<Instruction> code = function_code(disassembly, name);
    ASSERT_FALSE(code.empty()) << name << " not found in " << c.program;

    const std::vector<Loop> loops = loops_of(*set, code);
    ASSERT_EQ(loops.size(), 1u) << name << ": expected exactly one loop";
    const unsigned long long loop_start = code[loops[0].first].address;
    const Instruction& branch = code[loops[0].last];

    const auto is_load = c.kernel->chase ? set->is_chase_load : set->is_byte_load;
    const bool frame_pointer = std::any_of(code.begin(), code.end(), set->sets_frame_pointer);
    unsigned loads = 0;
    StackAccess stack;
    std::string loop_text;
    for (const Instruction& instruction : code) {
        if (instruction.address < loop_start || instruction.address > branch.address) {
            continue;
        }
        loop_text += instruction.mnemonic + " " + instruction.operands + "\n";
        EXPECT_FALSE(set->is_call(instruction)) << "call in the loop";
        EXPECT_FALSE(set->uses_vector_register(instruction))
            << "vector register in the loop: " << instruction.mnemonic << " "
            << instruction.operands;
        loads += is_load(instruction);
        const StackAccess access = set->stack_access(instruction, frame_pointer);
        stack.loads += access.loads;
        stack.stores += access.stores;
    }
    EXPECT_EQ(loads, c.chains) << "loop of " << name << ":\n" << loop_text;
    if (!c.kernel->chase) {
        return;
    }

    const std::string compiler = setting("MLP_MAP_COMPILER", MAP_COMPILER);
    const auto boundary =
        std::find_if(std::begin(CHASE_SPILLS), std::end(CHASE_SPILLS),
                     [&](const auto& b) { return b.set == set && compiler == b.compiler; });
    ASSERT_NE(boundary, std::end(CHASE_SPILLS))
        << "no spill K known for the compiler " << compiler << " on the instruction set of "
        << c.program << ": add it to CHASE_SPILLS";
    std::ostringstream figures;
    figures << "the chase loop of K = " << c.chains << " loads " << stack.loads << " and stores "
            << stack.stores << " stack values a pass; built with " << compiler
            << ", it should spill from K = " << boundary->first_spilling_chains << " on:\n"
            << loop_text;
    if (c.chains < boundary->first_spilling_chains) {
        EXPECT_EQ(stack.loads + stack.stores, 0u) << figures.str();
    } else {
        EXPECT_TRUE(stack.loads > 0 && stack.stores > 0) << figures.str();
    }
}

// The chain counts checked: a few for every kernel, and for the chase kernel also the last K
// before each build's spill K and that K, which tell where the boundary is, K = 32, 96 and its
// most.
std::vector<unsigned> chain_counts(const Kernel& kernel)
{
    std::vector<unsigned> counts = {1, 2, 8, 15, 16, 64};
    if (kernel.chase) {
        counts.push_back(32);
        counts.push_back(96);
        counts.push_back(MOST_CHASE_CHAINS);
        for (const SpillBoundary& boundary : CHASE_SPILLS) {
            counts.push_back(boundary.first_spilling_chains - 1);
            counts.push_back(boundary.first_spilling_chains);
        }
    }
    std::sort(counts.begin(), counts.end());
    counts.erase(std::unique(counts.begin(), counts.end()), counts.end());
    return counts;
}

std::vector<KernelCase> kernel_cases()
{
    std::vector<KernelCase> cases;
    const auto add = [&cases](const std::string& program, const Kernel& kernel) {
        for (unsigned chains : chain_counts(kernel)) {
            cases.push_back({program, &kernel, chains});
        }
    };
    for (const std::string& program : split(setting("MLP_PROGRAMS", PROGRAMS), ':')) {
        add(program, PROGRAM_KERNEL);
    }
    const std::string map_program = setting("MLP_MAP_PROGRAM", MAP_PROGRAM);
    add(map_program, MAP_BYTE_KERNEL);
    add(map_program, MAP_CHASE_KERNEL);
    return cases;
}

INSTANTIATE_TEST_SUITE_P(ShippedPrograms, KernelLoop, testing::ValuesIn(kernel_cases()),
                         [](const testing::TestParamInfo<KernelCase>& info) {
                             std::string program = info.param.program;
                             program = program.substr(program.find_last_of("/\\") + 1);
                             if (*info.param.kernel->label != '\0') {
                                 program += std::string("_") + info.param.kernel->label;
                             }
                             for (char& ch : program) {
                                 if (!std::isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             }
                             return program + "_K" + std::to_string(info.param.chains);
                         });

// The lines listed `times` times over, one copy after another.
std::vector<Instruction> repeated(unsigned times, std::initializer_list<const char*> lines)
{
    std::vector<Instruction> code;
    for (unsigned k = 0; k < times; ++k) {
        const std::vector<Instruction> copy = listed(lines);
        code.insert(code.end(), copy.begin(), copy.end());
    }
    return code;
}

// The parts of a loop, one after another.
std::vector<Instruction> joined(std::initializer_list<std::vector<Instruction>> parts)
{
    std::vector<Instruction> code;
    for (const std::vector<Instruction>& part : parts) {
        code.insert(code.end(), part.begin(), part.end());
    }
    return code;
}

TEST(LineReadChecks, FindReadsWhoseAddressWaitsOnALineOrThatSpill)
{
    const struct {
        const char* what;
        const InstructionSet* set;
        std::vector<Instruction> loop;
        const char* fault;  // a part of the fault found, empty for none
    } cases[] = {
        {"two reads a pass, GCC's form", &x86_64,
         listed({"mov (%r8),%r9d", "mov 0x4(%r8),%r10d", "add $0x8,%r8", "shl $0x6,%r9",
                 "shl $0x6,%r10", "prefetcht0 (%rcx,%r9,1)", "prefetcht0 (%rcx,%r10,1)",
                 "mov 0x4(%rdx),%edi", "mov (%rdx),%esi", "add $0x8,%rdx", "shl $0x6,%rdi",
                 "shl $0x6,%rsi", "mov (%rcx,%rsi,1),%rsi", "add (%rcx,%rdi,1),%rsi",
                 "add %rsi,%rax", "cmp %rdx,%r11", "jne 40 <f+0x40>"}),
         ""},
        {"an address computed apart", &x86_64,
         listed({"mov (%r8),%r9d", "shl $0x6,%r9", "prefetcht0 (%rcx,%r9,1)", "mov (%rdx),%esi",
                 "shl $0x6,%rsi", "lea (%rcx,%rsi,1),%rsi", "add (%rsi),%rax", "add $0x4,%rdx",
                 "add $0x4,%r8", "jne 40 <f+0x40>"}),
         ""},
        {"reads without the prefetches ahead", &x86_64,
         listed({"mov 0x4(%rdx),%edi", "mov (%rdx),%esi", "add $0x8,%rdx", "shl $0x6,%rdi",
                 "shl $0x6,%rsi", "mov (%rcx,%rsi,1),%rsi", "add (%rcx,%rdi,1),%rsi",
                 "add %rsi,%rax", "cmp %rdx,%r11", "jne 40 <f+0x40>"}),
         "0 prefetches against 2 reads of line words"},
        {"a prefetch at an address from a line's word", &x86_64,
         listed({"mov (%rdx),%esi", "shl $0x6,%rsi", "mov (%rcx,%rsi,1),%r9",
                 "prefetcht0 (%rcx,%r9,1)", "add %r9,%rax", "add $0x4,%rdx", "jne 40 <f+0x40>"}),
         "address from a word"},
        {"a second read offset by the first one's word", &x86_64,
         listed({"mov (%rdx),%esi", "shl $0x6,%rsi", "mov (%rcx,%rsi,1),%rsi", "mov 0x4(%rdx),%edi",
                 "add %rsi,%rdi", "shl $0x6,%rdi", "mov (%rcx,%rdi,1),%rdi", "add $0x8,%rdx",
                 "jne 40 <f+0x40>"}),
         "address from a word"},
        {"a read offset by the word of the pass before", &x86_64,
         listed({"mov (%rdx),%esi", "add %r9,%rsi", "shl $0x6,%rsi", "mov (%rcx,%rsi,1),%r9",
                 "add $0x4,%rdx", "jne 40 <f+0x40>"}),
         "address from a word"},
        {"a chase", &x86_64, listed({"mov (%rax),%rax", "dec %rdx", "jne 40 <f+0x40>"}),
         "1 reads of line words and 0 prefetches against 0"},
        {"a sum spilled", &x86_64,
         listed({"mov (%rdx),%esi", "shl $0x6,%rsi", "add (%rcx,%rsi,1),%rax",
                 "mov %rax,-0x8(%rsp)", "add $0x4,%rdx", "jne 40 <f+0x40>"}),
         "stack"},
        {"two reads a pass, GCC's form", &aarch64,
         listed({"ldp w13, w14, [x6]", "lsl x13, x13, #6", "lsl x14, x14, #6",
                 "prfm pldl1keep, [x4, x13]", "prfm pldl1keep, [x4, x14]", "add x6, x6, #0x8",
                 "ldp w17, w12, [x3]", "lsl x17, x17, #6", "lsl x12, x12, #6", "ldr x17, [x4, x17]",
                 "add x3, x3, #0x8", "ldr x12, [x4, x12]", "add x17, x17, x12", "add x5, x5, x17",
                 "cmp x16, x3", "b.ne 30 <f+0x30>  // b.any"}),
         ""},
        {"a read offset by the word of the pass before", &aarch64,
         listed({"ldr w6, [x3], #4", "add x6, x6, x1", "lsl x6, x6, #6", "ldr x1, [x4, x6]",
                 "cmp x2, x3", "b.ne d0 <f+0xd0>  // b.any"}),
         "address from a word"},
    };
    for (const auto& c : cases) {
        const std::string faults = random_read_faults(*c.set, c.loop, false);
        if (*c.fault == '\0') {
            EXPECT_EQ(faults, "") << c.what;
        } else {
            EXPECT_NE(faults.find(c.fault), std::string::npos) << c.what << ": " << faults;
        }
    }
}

TEST(SweepChecks, FindAccessesThatAreNotWholeLinesInTheFormsWidthAndKind)
{
    const Sweep reads16 = {16, false, false};
    const Sweep reads32 = {32, false, false};
    const Sweep reads64 = {64, false, false};
    const Sweep writes8 = {8, true, false};
    const Sweep writes16 = {16, true, false};
    const Sweep writes_nontemporal32 = {32, true, true};
    const Sweep reads_sve = {SCALABLE_BYTES, false, false};
    const Sweep writes_nontemporal_sve = {SCALABLE_BYTES, true, true};
    const Sweep prefetched64 = {64, false, false, true};
    const Sweep prefetched16 = {16, false, false, true};
    const Sweep prefetched_sve = {SCALABLE_BYTES, false, false, true};
    // GCC's prefetched AVX-512 form: four lines a pass, each prefetched 4 KiB ahead.
    const auto prefetched_avx512 = [](const char* first_prefetch) {
        return listed({"sub $0x4,%rdx", first_prefetch, "vpaddq -0x1000(%rax),%zmm0,%zmm0",
                       "vpaddq -0xfc0(%rax),%zmm4,%zmm4", "vpaddq -0xf80(%rax),%zmm2,%zmm2",
                       "prefetcht0 0x40(%rax)", "vpaddq -0xf40(%rax),%zmm3,%zmm3",
                       "prefetcht0 0x80(%rax)", "prefetcht0 0xc0(%rax)", "add $0x100,%rax",
                       "cmp $0x3,%rdx", "ja 14ed30 <f+0x30>"});
    };
    const struct {
        const char* what;
        const InstructionSet* set;
        Sweep sweep;
        std::vector<Instruction> loop;
        const char* fault;  // a part of the fault found, empty for none
    } cases[] = {
        {"GCC's prefetched AVX-512 form", &x86_64, prefetched64,
         prefetched_avx512("prefetcht0 (%rax)"), ""},
        {"a prefetch in a read of the hardware's prefetchers alone", &x86_64, reads64,
         prefetched_avx512("prefetcht0 (%rax)"), "a prefetch"},
        {"a line not prefetched", &x86_64, prefetched64, prefetched_avx512("nop"),
         "3 prefetches for 4 lines"},
        {"a prefetch behind the loads", &x86_64, prefetched64,
         prefetched_avx512("prefetcht0 -0x1000(%rax)"), "not ahead of the loads"},
        {"a prefetched read without its prefetches", &x86_64, prefetched64,
         listed({"vmovdqu64 (%rdi),%zmm1", "add $0x40,%rdi", "vpaddq %zmm1,%zmm0,%zmm0",
                 "cmp %rdi,%rsi", "jne 150 <f+0x20>"}),
         "no prefetch"},
        {"GCC's SSE2 form, stepping between the loads", &x86_64, reads16,
         listed({"movdqu (%rdi),%xmm4", "movdqu 0x10(%rdi),%xmm5", "add $0x1,%rax",
                 "add $0x40,%rdi", "movdqu -0x20(%rdi),%xmm6", "movdqu -0x10(%rdi),%xmm7",
                 "paddq %xmm4,%xmm3", "cmp %rax,%rsi", "jne 150 <f+0x20>"}),
         ""},
        {"two lines a pass, stepped by subtracting", &x86_64, reads16,
         listed({"movdqu (%rdi),%xmm4", "movdqu 0x10(%rdi),%xmm5", "movdqu 0x20(%rdi),%xmm6",
                 "movdqu 0x30(%rdi),%xmm7", "movdqu 0x40(%rdi),%xmm0", "movdqu 0x50(%rdi),%xmm1",
                 "movdqu 0x60(%rdi),%xmm3", "movdqu 0x70(%rdi),%xmm2",
                 "sub $0xffffffffffffff80,%rdi", "add $0xfffffffffffffffe,%rax",
                 "jne 260 <f+0x40>"}),
         ""},
        {"a quarter left out", &x86_64, reads16,
         listed({"movdqu (%rdi),%xmm4", "movdqu 0x10(%rdi),%xmm5", "movdqu 0x30(%rdi),%xmm7",
                 "add $0x40,%rdi", "jne 150 <f+0x20>"}),
         "not whole lines"},
        {"a line read twice", &x86_64, reads16,
         listed({"movdqu (%rdi),%xmm4", "movdqu 0x10(%rdi),%xmm5", "movdqu 0x20(%rdi),%xmm6",
                 "movdqu 0x30(%rdi),%xmm7", "jne 150 <f+0x20>"}),
         "not whole lines"},
        {"a quarter loaded in 8 bytes", &x86_64, reads16,
         listed({"movdqu (%rdi),%xmm4", "movdqu 0x10(%rdi),%xmm5", "movq 0x20(%rdi),%xmm6",
                 "movdqu 0x30(%rdi),%xmm7", "add $0x40,%rdi", "jne 150 <f+0x20>"}),
         "a load of 8 bytes"},
        {"8-byte loads for 16", &x86_64, reads16,
         listed({"add (%rdi),%rax", "add 0x8(%rdi),%rax", "add $0x10,%rdi", "jne 150 <f+0x20>"}),
         "a load of 8 bytes"},
        {"GCC's AVX2 form, two lines a pass with copies", &x86_64, reads32,
         listed({"vpaddq (%rax),%ymm4,%ymm0", "vpaddq 0x20(%rax),%ymm5,%ymm2", "sub $0x2,%rdx",
                 "sub $0xffffffffffffff80,%rax", "vpaddq -0x40(%rax),%ymm1,%ymm1",
                 "vpaddq -0x20(%rax),%ymm3,%ymm3", "vmovdqa %ymm0,%ymm4", "vmovdqa %ymm2,%ymm5",
                 "cmp $0x1,%rdx", "ja e0640 <f+0x20>"}),
         ""},
        {"16-byte loads for 32", &x86_64, reads32,
         listed({"vpaddq (%rax),%xmm0,%xmm0", "vpaddq 0x10(%rax),%xmm1,%xmm1",
                 "vpaddq 0x20(%rax),%xmm2,%xmm2", "vpaddq 0x30(%rax),%xmm3,%xmm3", "add $0x40,%rax",
                 "jne e0640 <f+0x20>"}),
         "a load of 16 bytes"},
        {"the AVX-512 form's last lines", &x86_64, reads64,
         listed({"vpaddq (%rdi),%zmm0,%zmm0", "add $0x1,%rax", "add $0x40,%rdi",
                 "vmovdqa64 %zmm0,%zmm4", "cmp %rax,%rsi", "jne e07e0 <f+0x90>"}),
         ""},
        {"a store in a read", &x86_64, reads64,
         listed({"vpaddq (%rdi),%zmm0,%zmm0", "vmovdqu64 %zmm0,(%rdi)", "add $0x40,%rdi",
                 "jne e07e0 <f+0x90>"}),
         "a store"},
        {"Clang's plain writes, two lines a pass", &x86_64, writes8,
         joined({listed({"mov %rdx,(%rdi)", "mov %rdx,0x8(%rdi)", "mov %rdx,0x10(%rdi)",
                         "mov %rdx,0x18(%rdi)", "mov %rdx,0x20(%rdi)", "mov %rdx,0x28(%rdi)",
                         "mov %rdx,0x30(%rdi)", "mov %rdx,0x38(%rdi)", "mov %rdx,0x40(%rdi)",
                         "mov %rdx,0x48(%rdi)", "mov %rdx,0x50(%rdi)", "mov %rdx,0x58(%rdi)",
                         "mov %rdx,0x60(%rdi)", "mov %rdx,0x68(%rdi)", "mov %rdx,0x70(%rdi)",
                         "mov %rdx,0x78(%rdi)"}),
                 listed({"sub $0xffffffffffffff80,%rdi", "add $0xfffffffffffffffe,%rax",
                         "jne ea480 <f+0x20>"})}),
         ""},
        {"plain writes paired into 16 bytes", &x86_64, writes8,
         listed({"movups %xmm0,(%rdi)", "movups %xmm0,0x10(%rdi)", "movups %xmm0,0x20(%rdi)",
                 "movups %xmm0,0x30(%rdi)", "add $0x40,%rdi", "jne e0500 <f+0x10>"}),
         "a store of 16 bytes"},
        {"GCC's SSE2 writes", &x86_64, writes16,
         listed({"add $0x1,%rax", "movups %xmm0,(%rdi)", "add $0x40,%rdi",
                 "movups %xmm0,-0x30(%rdi)", "movups %xmm0,-0x20(%rdi)", "movups %xmm0,-0x10(%rdi)",
                 "cmp %rax,%rsi", "jne e05c0 <f+0x10>"}),
         ""},
        {"a load in a write", &x86_64, writes16,
         listed({"movdqu (%rdi),%xmm1", "movups %xmm0,(%rdi)", "movups %xmm0,0x10(%rdi)",
                 "movups %xmm0,0x20(%rdi)", "movups %xmm0,0x30(%rdi)", "add $0x40,%rdi",
                 "jne e05c0 <f+0x10>"}),
         "a load"},
        {"GCC's non-temporal AVX2 writes", &x86_64, writes_nontemporal32,
         listed({"add $0x1,%rax", "vmovntdq %ymm0,(%rdi)", "vmovntdq %ymm0,0x20(%rdi)",
                 "add $0x40,%rdi", "cmp %rax,%rsi", "jne e0728 <f+0x18>"}),
         ""},
        {"a plain store among non-temporal ones", &x86_64, writes_nontemporal32,
         listed({"vmovntdq %ymm0,(%rdi)", "vmovdqu %ymm0,0x20(%rdi)", "add $0x40,%rdi",
                 "jne e0728 <f+0x18>"}),
         "a plain store"},
        {"GCC's NEON form, pairs", &aarch64, reads16,
         listed({"ldp q7, q6, [x0]", "add x2, x2, #0x1", "ldp q5, q4, [x0, #32]",
                 "add x0, x0, #0x40", "cmp x1, x2", "b.ne 148 <f+0x18>  // b.any"}),
         ""},
        {"pairs that step their address", &aarch64, reads16,
         listed({"ldp q0, q1, [x0], #32", "ldp q2, q3, [x0], #32", "b.ne 148 <f+0x18>"}), ""},
        {"one quarter a line", &aarch64, reads16,
         listed({"ldr q0, [x0]", "add x0, x0, #0x40", "b.ne 148 <f+0x18>"}), "not whole lines"},
        {"8-byte pairs for 16", &aarch64, reads16,
         listed({"ldp x3, x4, [x0], #16", "add x5, x5, x3", "b.ne 148 <f+0x18>"}),
         "a load of 8 bytes"},
        {"non-temporal pairs for plain stores", &aarch64, writes16,
         listed({"stnp q0, q0, [x0]", "stnp q0, q0, [x0, #32]", "add x0, x0, #0x40",
                 "b.ne 148 <f+0x18>"}),
         "a non-temporal store"},
        {"plain pairs", &aarch64, writes16,
         listed({"stp q0, q0, [x0]", "stp q0, q0, [x0, #32]", "add x0, x0, #0x40",
                 "b.ne 148 <f+0x18>"}),
         ""},
        {"SVE reads, four vectors a pass", &aarch64, reads_sve,
         listed({"ld1d {z4.d}, p0/z, [x0, x1, lsl #3]", "add z0.d, z0.d, z4.d",
                 "ld1d {z5.d}, p0/z, [x0, #1, mul vl]", "add z1.d, z1.d, z5.d",
                 "incd x1, all, mul #4", "cmp x1, x2", "b.ls 148 <f+0x18>  // b.plast"}),
         ""},
        {"GCC's prefetched SVE reads, each vector's bytes prefetched as one", &aarch64,
         prefetched_sve,
         listed({"add x7, x2, #0x1, lsl #12", "ld1d {z5.d}, p0/z, [x2]",
                 "ld1d {z4.d}, p0/z, [x2, #1, mul vl]", "prfd pldl1keep, p0, [x7]",
                 "add z0.d, z0.d, z5.d", "add z1.d, z1.d, z4.d", "add x2, x2, x9", "cmp x1, x2",
                 "b.cc 1ac <f+0xe8>  // b.lo, b.ul, b.last"}),
         ""},
        {"GCC's prefetched NEON reads", &aarch64, prefetched16,
         listed({"ldp q7, q6, [x0]", "ldp q5, q4, [x0, #32]", "prfm pldl1keep, [x0, #4096]",
                 "add v0.2d, v0.2d, v7.2d", "add x0, x0, #0x40", "cmp x0, x1",
                 "b.ne 148 <f+0x18>"}),
         ""},
        {"SVE reads that should prefetch", &aarch64, prefetched_sve,
         listed({"ld1d {z4.d}, p0/z, [x0, x1, lsl #3]", "add z0.d, z0.d, z4.d",
                 "incd x1, all, mul #4", "cmp x1, x2", "b.ls 148 <f+0x18>  // b.plast"}),
         "no prefetch"},
        {"NEON loads for SVE", &aarch64, reads_sve,
         listed({"ldp q0, q1, [x0], #32", "ldp q2, q3, [x0], #32", "b.ne 148 <f+0x18>"}),
         "a load of 16 bytes"},
        {"SVE non-temporal writes", &aarch64, writes_nontemporal_sve,
         listed({"stnt1d {z0.d}, p0, [x0, x1, lsl #3]", "incd x1", "whilelo p0.d, x1, x2",
                 "b.mi 148 <f+0x18>  // b.first"}),
         ""},
        {"SVE plain stores for non-temporal", &aarch64, writes_nontemporal_sve,
         listed({"st1d {z0.d}, p0, [x0, x1, lsl #3]", "incd x1", "whilelo p0.d, x1, x2",
                 "b.mi 148 <f+0x18>  // b.first"}),
         "a plain store"},
    };
    for (const auto& c : cases) {
        const std::string faults = sweep_faults(*c.set, c.loop, false, c.sweep);
        if (*c.fault == '\0') {
            EXPECT_EQ(faults, "") << c.what;
        } else {
            EXPECT_NE(faults.find(c.fault), std::string::npos) << c.what << ": " << faults;
        }
    }
}

TEST(OrderedWriteChecks, FindStoresThatAreNotOneAWordAtAnAddressFromTheIndexArray)
{
    const struct {
        const char* what;
        const InstructionSet* set;
        std::vector<Instruction> loop;
        const char* fault;  // a part of the fault found, empty for none
    } cases[] = {
        {"Clang's form", &x86_64,
         listed({"mov (%r9,%r10,4),%edx", "shl $0x6,%rdx", "prefetcht0 (%rdi,%rdx,1)",
                 "mov (%rsi,%r10,4),%eax", "shl $0x6,%rax", "mov %rcx,0x8(%rdi,%rax,1)",
                 "mov 0x4(%r9,%r10,4),%edx", "shl $0x6,%rdx", "prefetcht0 (%rdi,%rdx,1)",
                 "mov 0x4(%rsi,%r10,4),%eax", "shl $0x6,%rax", "mov %rcx,0x8(%rdi,%rax,1)",
                 "add $0x2,%r10", "cmp $0x7,%r8", "ja ea0d0 <f+0x10>"}),
         ""},
        {"stores without the prefetches ahead", &x86_64,
         listed({"mov (%rsi,%r10,4),%eax", "shl $0x6,%rax", "mov %rcx,0x8(%rdi,%rax,1)",
                 "mov 0x4(%rsi,%r10,4),%eax", "shl $0x6,%rax", "mov %rcx,0x8(%rdi,%rax,1)",
                 "add $0x2,%r10", "cmp $0x7,%r8", "ja ea0d0 <f+0x10>"}),
         "2 stores and 0 prefetches against 2"},
        {"a prefetch at an address the loop steps", &x86_64,
         listed({"prefetcht0 0x2000(%rdi)", "mov (%rsi,%r10,4),%eax", "shl $0x6,%rax",
                 "mov %rcx,0x8(%rdi,%rax,1)", "add $0x40,%rdi", "add $0x1,%r10",
                 "ja ea0d0 <f+0x10>"}),
         "a prefetch not at an address from an index"},
        {"a line's word read", &x86_64,
         listed({"mov (%rsi,%r10,4),%eax", "shl $0x6,%rax", "mov 0x8(%rdi,%rax,1),%rdx",
                 "mov %rcx,0x8(%rdi,%rax,1)", "add $0x1,%r10", "ja ea0d0 <f+0x10>"}),
         "a load of 8 bytes"},
        {"a store to an address the loop steps", &x86_64,
         listed({"mov (%rsi,%r10,4),%eax", "mov %rcx,0x8(%rdi)", "add $0x40,%rdi", "add $0x1,%r10",
                 "ja ea0d0 <f+0x10>"}),
         "not an 8-byte store to an address from an index"},
        {"two lines a store", &x86_64,
         listed({"mov (%rsi,%r10,4),%eax", "mov 0x4(%rsi,%r10,4),%edx", "shl $0x6,%rax",
                 "mov %rcx,0x8(%rdi,%rax,1)", "add $0x2,%r10", "ja ea0d0 <f+0x10>"}),
         "1 stores and 0 prefetches against 2"},
        {"GCC's form", &aarch64,
         listed({"ldr w6, [x2], #4", "lsl x6, x6, #6", "prfm pstl1keep, [x0, x6]",
                 "ldr w5, [x1], #4", "lsl x5, x5, #6", "add x5, x0, x5", "str x3, [x5, #8]",
                 "cmp x1, x4", "b.ne 30 <f+0x30>  // b.any"}),
         ""},
        {"a store pair", &aarch64,
         listed({"ldr w5, [x1], #4", "lsl x5, x5, #6", "stp x3, x3, [x0, x5]", "cmp x1, x4",
                 "b.ne 30 <f+0x30>  // b.any"}),
         "2 stores and 0 prefetches against 1"},
    };
    for (const auto& c : cases) {
        const std::string faults = ordered_write_faults(*c.set, c.loop, false);
        if (*c.fault == '\0') {
            EXPECT_EQ(faults, "") << c.what;
        } else {
            EXPECT_NE(faults.find(c.fault), std::string::npos) << c.what << ": " << faults;
        }
    }
}

TEST(DependentAddChecks, FindAddsThatAreNotOneChainOrThatMeetMoreThanTheCounter)
{
    const struct {
        const char* what;
        const InstructionSet* set;
        std::vector<Instruction> loop;
        const char* fault;  // a part of the fault found, empty for none
    } cases[] = {
        {"GCC's form", &x86_64,
         joined({repeated(64, {"add %rdx,%rax"}),
                 listed({"add $0x1,%rsi", "cmp %rsi,%rcx", "jne 18 <f+0x18>"})}),
         ""},
        {"Clang's form, counting down", &x86_64,
         joined({repeated(64, {"add %rsi,%rax"}),
                 listed({"add $0xffffffffffffffff,%rdi", "jne 10 <f+0x10>"})}),
         ""},
        {"the adds folded into one", &x86_64,
         listed({"add %rdx,%rax", "add $0x1,%rsi", "cmp %rsi,%rcx", "jne 18 <f+0x18>"}), "1 adds"},
        {"two chains", &x86_64,
         joined({repeated(32, {"add %rdx,%rax", "add %rdx,%r8"}),
                 listed({"sub $0x1,%rdi", "jne 10 <f+0x10>"})}),
         "more than one chain"},
        {"the counter added in place of the step", &x86_64,
         joined({repeated(64, {"add %rsi,%rax"}), listed({"dec %rsi", "jne 10 <f+0x10>"})}),
         "rsi, is not one step"},
        {"a load", &x86_64,
         joined({repeated(63, {"add %rdx,%rax"}),
                 listed({"add (%rdi),%rax", "sub $0x1,%rcx", "jne 18 <f+0x18>"})}),
         "a memory access: add (%rdi),%rax"},
        {"a spill", &x86_64,
         joined({repeated(64, {"add %rdx,%rax"}),
                 listed({"mov %rax,-0x8(%rsp)", "sub $0x1,%rcx", "jne 18 <f+0x18>"})}),
         "a memory access"},
        {"a call", &x86_64,
         joined({repeated(64, {"add %rdx,%rax"}),
                 listed({"call 1000 <g>", "sub $0x1,%rcx", "jne 18 <f+0x18>"})}),
         "a call"},
        {"vector adds", &x86_64,
         joined(
             {repeated(64, {"paddq %xmm1,%xmm0"}), listed({"sub $0x1,%rcx", "jne 18 <f+0x18>"})}),
         "a vector register"},
        {"a move within the chain", &x86_64,
         joined({repeated(64, {"add %rdx,%rax"}),
                 listed({"mov %rax,%r8", "sub $0x1,%rcx", "jne 18 <f+0x18>"})}),
         "neither an add"},
        {"GCC's form", &aarch64,
         joined({repeated(64, {"add x0, x1, x0"}),
                 listed({"add x2, x2, #0x1", "cmp x3, x2", "b.ne 10 <f+0x10>  // b.any"})}),
         ""},
        {"Clang's form, the count among the adds", &aarch64,
         joined({listed({"add x8, x8, x1", "subs x0, x0, #0x1"}), repeated(63, {"add x8, x8, x1"}),
                 listed({"b.ne 8 <f+0x8>  // b.any"})}),
         ""},
        {"vector adds", &aarch64,
         joined({repeated(64, {"add v0.2d, v0.2d, v1.2d"}),
                 listed({"subs x0, x0, #0x1", "b.ne 8 <f+0x8>  // b.any"})}),
         "a vector register"},
        {"a load", &aarch64,
         joined({listed({"ldr x1, [x2]"}), repeated(64, {"add x8, x8, x1"}),
                 listed({"subs x0, x0, #0x1", "b.ne 8 <f+0x8>  // b.any"})}),
         "a memory access"},
    };
    for (const auto& c : cases) {
        const std::string faults = dependent_add_faults(*c.set, c.loop, false);
        if (*c.fault == '\0') {
            EXPECT_EQ(faults, "") << c.what;
        } else {
            EXPECT_NE(faults.find(c.fault), std::string::npos) << c.what << ": " << faults;
        }
    }
}

// mlp-map reads its buffers with the line reads and its clock with the adds: the loops it ships.
TEST(LineReadLoops, ReadsInOrderTakeEveryAddressFromTheIndexArrayAndLeaveTheStackAlone)
{
    check_kernel_loops(map_program(), "<read_lines_in_order(", random_read_faults);
}

TEST(LineWriteLoops, WritesInOrderStoreAWordALineAtAnAddressFromTheIndexArrayAlone)
{
    check_kernel_loops(map_program(), "<write_lines_in_order(", ordered_write_faults);
}

// Every form of the sweeps that mlp-map ships on each instruction set (line_sweep_forms.h).
const struct {
    const InstructionSet* set;
    const char* name;
    Sweep sweep;
} SWEEP_KERNELS[] = {
    {&x86_64, "<stream_reads_plain(", {8, false, false}},
    {&x86_64, "<stream_reads_sse2(", {16, false, false}},
    {&x86_64, "<stream_reads_avx2(", {32, false, false}},
    {&x86_64, "<stream_reads_avx512(", {64, false, false}},
    {&x86_64, "<prefetched_stream_reads_plain(", {8, false, false, true}},
    {&x86_64, "<prefetched_stream_reads_sse2(", {16, false, false, true}},
    {&x86_64, "<prefetched_stream_reads_avx2(", {32, false, false, true}},
    {&x86_64, "<prefetched_stream_reads_avx512(", {64, false, false, true}},
    {&x86_64, "<stream_writes_plain(", {8, true, false}},
    {&x86_64, "<stream_writes_sse2(", {16, true, false}},
    {&x86_64, "<stream_writes_avx2(", {32, true, false}},
    {&x86_64, "<stream_writes_avx512(", {64, true, false}},
    {&x86_64, "<stream_writes_nontemporal_sse2(", {16, true, true}},
    {&x86_64, "<stream_writes_nontemporal_avx2(", {32, true, true}},
    {&x86_64, "<stream_writes_nontemporal_avx512(", {64, true, true}},
    {&aarch64, "<stream_reads_plain(", {8, false, false}},
    {&aarch64, "<stream_reads_neon(", {16, false, false}},
    {&aarch64, "<stream_reads_sve(", {SCALABLE_BYTES, false, false}},
    {&aarch64, "<prefetched_stream_reads_plain(", {8, false, false, true}},
    {&aarch64, "<prefetched_stream_reads_neon(", {16, false, false, true}},
    {&aarch64, "<prefetched_stream_reads_sve(", {SCALABLE_BYTES, false, false, true}},
    {&aarch64, "<stream_writes_plain(", {8, true, false}},
    {&aarch64, "<stream_writes_neon(", {16, true, false}},
    {&aarch64, "<stream_writes_sve(", {SCALABLE_BYTES, true, false}},
    {&aarch64, "<stream_writes_nontemporal_neon(", {16, true, true}},
    {&aarch64, "<stream_writes_nontemporal_sve(", {SCALABLE_BYTES, true, true}},
};

TEST(LineSweepLoops, EachFormLoadsOrStoresWholeLinesInItsWidthAlone)
{
    const InstructionSet* set = instruction_set_of(listing_of(map_program()).text);
    ASSERT_NE(set, nullptr) << "no known instruction set in the disassembly of " << map_program();
    for (const auto& kernel : SWEEP_KERNELS) {
        if (kernel.set == set) {
            SCOPED_TRACE(kernel.name);
            const Sweep sweep = kernel.sweep;
            check_kernel_loops(map_program(), kernel.name,
                               [sweep](const InstructionSet& s,
                                       const std::vector<Instruction>& loop, bool frame_pointer) {
                                   return sweep_faults(s, loop, frame_pointer, sweep);
                               });
        }
    }
}

TEST(CoreClockLoop, HoldsOnlyTheChainOfDependentAddsBesideItsCounter)
{
    check_kernel_loops(map_program(), "<dependent_adds(", dependent_add_faults);
}

}  // namespace
