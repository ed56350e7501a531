// Guards the machine code of the kernels in the built programs and in mlp-map: each kernel's
// loop must hold exactly K loads of its kind (byte loads for the byte chains, loads whose
// address is a state held in a register for the chase chains) and scalar arithmetic, with no
// call and no vector instruction, or the programs would time the compiler's choices instead
// of the memory. The chase loop must also leave the stack alone up to the K from which its
// build has more chains than registers, and spill from there on (CHASE_SPILLS). Reads x86-64
// and 64-bit ARM programs, each in the terms of its own instruction set.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

struct Instruction {
    unsigned long long address;
    std::string mnemonic;
    std::string operands;
};

std::vector<std::string> split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::stringstream stream(text);
    for (std::string part; std::getline(stream, part, separator);) {
        parts.push_back(part);
    }
    return parts;
}

struct Listing {
    std::string text;
    int exit_status = -1;
};

// objdump's disassembly of the program, with objdump's exit status (-1 if it did not run).
Listing run_objdump(const std::string& program)
{
    const std::string command =
        setting("MLP_OBJDUMP", OBJDUMP) + " -d -C --no-show-raw-insn '" + program + "'";
    Listing listing;
    if (std::FILE* pipe = popen(command.c_str(), "r")) {
        char chunk[65536];
        for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) {
            listing.text.append(chunk, n);
        }
        const int status = pclose(pipe);
        listing.exit_status = status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    return listing;
}

// The instructions of the function whose demangled name holds `name` (such as
// " run_chains<8u>()"), as objdump lists them: "  401a2b:\tmovzbl (%rdx,%rax,1),%eax" on
// x86-64, "  3a14:\tldrb\tw3, [x2, w3, uxtw]" on 64-bit ARM. The name is given without its
// return and parameter types where these differ between systems.
std::vector<Instruction> function_code(const std::string& disassembly, const std::string& name)
{
    std::vector<Instruction> code;
    std::stringstream lines(disassembly);
    bool inside = false;
    for (std::string line; std::getline(lines, line);) {
        if (!inside) {
            // A function starts with "0000000000401a20 <unsigned int run_chains<8u>()>:".
            inside = line.ends_with(">:") && line.find(name) != std::string::npos;
            continue;
        }
        if (line.empty()) {
            break;
        }
        const std::size_t address_end = line.find(":\t");
        if (address_end == std::string::npos) {
            continue;
        }
        Instruction instruction{std::strtoull(line.c_str(), nullptr, 16), "", ""};
        std::stringstream text(line.substr(address_end + 2));
        text >> instruction.mnemonic;
        std::getline(text >> std::ws, instruction.operands);
        code.push_back(instruction);
    }
    return code;
}

// The address that a direct branch goes to: objdump writes it before the target's name,
// "401a2b <run_chains<8u>()+0x4b>" on x86-64, "cbnz w1, 4005d0 <...>" on 64-bit ARM. Zero
// for an indirect branch.
unsigned long long branch_target(const std::string& operands)
{
    const std::size_t name = operands.find(" <");
    if (name == std::string::npos) {
        return 0;
    }
    const std::size_t start = operands.find_last_of(" ,", name - 1);
    return std::strtoull(operands.c_str() + (start == std::string::npos ? 0 : start + 1), nullptr,
                         16);
}

// The values that one instruction reads from and writes to the stack: a register spilled and
// reloaded, or a pair of them.
struct StackAccess {
    unsigned loads = 0;
    unsigned stores = 0;
};

// What the guard looks for, in the terms of one instruction set.
struct InstructionSet {
    bool (*is_branch)(const Instruction&);
    bool (*is_call)(const Instruction&);
    bool (*is_return)(const Instruction&);
    bool (*is_byte_load)(const Instruction&);
    // A load of a whole pointer from the address held in a register other than the stack
    // pointer: one step of a chase chain, never a spilled state coming back from the stack.
    bool (*is_chase_load)(const Instruction&);
    bool (*uses_vector_register)(const Instruction&);
    // Whether the instruction makes the frame pointer point into the function's frame: then
    // addresses from that register are on the stack too.
    bool (*sets_frame_pointer)(const Instruction&);
    StackAccess (*stack_access)(const Instruction&, bool frame_pointer);
};

bool starts_with(const std::string& text, const char* prefix)
{
    return text.rfind(prefix, 0) == 0;
}

// The operands without the symbol that objdump names after a branch target in angle
// brackets: only the registers and addresses of the instruction.
std::string registers_and_addresses(const Instruction& i)
{
    return i.operands.substr(0, i.operands.find('<'));
}

// A 64-bit general register of 64-bit ARM: x0 to x30.
bool is_x_register(const std::string& word)
{
    return word.size() > 1 && word[0] == 'x' &&
           word.find_first_not_of("0123456789", 1) == std::string::npos;
}

// The number of comma-separated operands in `text`, commas within parentheses left out.
unsigned operand_count(const std::string& text)
{
    unsigned count = text.empty() ? 0 : 1;
    int depth = 0;
    for (char ch : text) {
        depth += (ch == '(') - (ch == ')');
        count += ch == ',' && depth == 0;
    }
    return count;
}

// x86-64 in AT&T syntax, whose destination is the last operand: the stack is addressed from
// %rsp, or from %rbp in a function that sets it as its frame pointer. mov writes its
// destination without reading it, cmp and test read only; any other instruction with its
// destination on the stack reads and writes it ("subl $0x1,-0x1c(%rsp)"). lea computes an
// address and reads nothing; push and pop use the stack themselves.
StackAccess x86_64_stack_access(const Instruction& i, bool frame_pointer)
{
    const std::string operands = registers_and_addresses(i);
    const bool on_stack = operands.find("(%rsp") != std::string::npos ||
                          (frame_pointer && operands.find("(%rbp") != std::string::npos);
    const std::string& m = i.mnemonic;
    StackAccess access;
    if (starts_with(m, "push")) {
        access.stores = 1;
        access.loads = on_stack;
        return access;
    }
    if (starts_with(m, "pop")) {
        access.loads = 1;
        access.stores = on_stack;
        return access;
    }
    if (!on_stack || starts_with(m, "lea") || starts_with(m, "nop") || starts_with(m, "prefetch")) {
        return access;
    }
    const std::size_t end = operands.find_last_not_of(' ');
    const bool destination = end != std::string::npos && operands[end] == ')';
    if (starts_with(m, "mov")) {
        (destination ? access.stores : access.loads) = 1;
    } else if (starts_with(m, "cmp") || starts_with(m, "test") || !destination) {
        access.loads = 1;
    } else {
        access.loads = 1;
        access.stores = 1;
    }
    return access;
}

// 64-bit ARM: the stack is addressed from sp ("[sp, #104]", "[sp, #-128]!", "[sp], #128"),
// or from x29 in a function that sets it as its frame pointer; ld... instructions load and
// st... instructions store one register, or two for ldp and stp.
StackAccess aarch64_stack_access(const Instruction& i, bool frame_pointer)
{
    const std::size_t bracket = i.operands.find('[');
    if (bracket == std::string::npos) {
        return {};
    }
    const std::size_t base_end = i.operands.find_first_of(",]", bracket);
    const std::string base = i.operands.substr(bracket + 1, base_end - bracket - 1);
    if (base != "sp" && !(frame_pointer && base == "x29")) {
        return {};
    }
    const unsigned registers = operand_count(i.operands.substr(0, bracket)) - 1;
    StackAccess access;
    if (starts_with(i.mnemonic, "ld")) {
        access.loads = registers;
    } else if (starts_with(i.mnemonic, "st")) {
        access.stores = registers;
    }
    return access;
}

// x86-64: every jump starts with 'j'; a byte load is movzb from memory; a chase load is
// "mov (%rax),%rax", or "mov 0x0(%r13),%r13" where the base register needs a displacement;
// "mm" is in the name of every MMX, SSE and AVX register (and may be in a symbol's name,
// which is left out).
const InstructionSet x86_64 = {
    [](const Instruction& i) { return i.mnemonic[0] == 'j'; },
    [](const Instruction& i) { return starts_with(i.mnemonic, "call"); },
    [](const Instruction& i) { return starts_with(i.mnemonic, "ret"); },
    [](const Instruction& i) {
        return starts_with(i.mnemonic, "movzb") && i.operands.find('(') != std::string::npos;
    },
    [](const Instruction& i) {
        std::string operands = i.operands;
        if (starts_with(operands, "0x0(")) {
            operands.erase(0, 3);
        }
        const std::size_t close = operands.find("),%r");
        if (i.mnemonic != "mov" || !starts_with(operands, "(%") || close == std::string::npos) {
            return false;
        }
        const std::string base = operands.substr(2, close - 2);
        const char size = operands.back();  // d, w or b: a 32-, 16- or 8-bit destination
        return base != "rsp" && base.find(',') == std::string::npos && size != 'd' && size != 'w' &&
               size != 'b';
    },
    [](const Instruction& i) { return registers_and_addresses(i).find("mm") != std::string::npos; },
    [](const Instruction& i) { return i.mnemonic == "mov" && i.operands == "%rsp,%rbp"; },
    x86_64_stack_access,
};

// 64-bit ARM: the branches are b, b.<condition>, cbz, cbnz, tbz and tbnz; calls are bl and
// blr; the byte load is ldrb; a chase load is "ldr x1, [x1]" (the stack pointer is "sp",
// never an x register); the SIMD and floating-point registers are named v, q, d, s, h
// or b and a number.
const InstructionSet aarch64 = {
    [](const Instruction& i) {
        return i.mnemonic == "b" || starts_with(i.mnemonic, "b.") || i.mnemonic == "cbz" ||
               i.mnemonic == "cbnz" || i.mnemonic == "tbz" || i.mnemonic == "tbnz";
    },
    [](const Instruction& i) { return i.mnemonic == "bl" || i.mnemonic == "blr"; },
    [](const Instruction& i) { return i.mnemonic == "ret"; },
    [](const Instruction& i) { return i.mnemonic == "ldrb"; },
    [](const Instruction& i) {
        const std::size_t address = i.operands.find(", [");
        return i.mnemonic == "ldr" && address != std::string::npos && i.operands.back() == ']' &&
               is_x_register(i.operands.substr(0, address)) &&
               is_x_register(i.operands.substr(address + 3, i.operands.size() - address - 4));
    },
    [](const Instruction& i) {
        // The registers are named before a branch's target, whose address may look like one
        // ("b.ne b8a0 <...>").
        std::string registers = i.operands;
        const std::size_t symbol = registers.find(" <");
        if (symbol != std::string::npos) {
            const std::size_t address = registers.find_last_of(" ,", symbol - 1);
            registers.erase(address == std::string::npos ? 0 : address);
        }
        std::stringstream words(registers);
        for (std::string word; std::getline(words, word, ',');) {
            word.erase(0, word.find_first_not_of(" [{"));
            const std::size_t digits = word.find_first_not_of("0123456789", 1);
            const bool numbered = word.size() > 1 && digits != 1;
            if (numbered && std::string("vqdshb").find(word[0]) != std::string::npos) {
                return true;
            }
        }
        return false;
    },
    [](const Instruction& i) {
        return (i.mnemonic == "mov" && i.operands == "x29, sp") ||
               (i.mnemonic == "add" && starts_with(i.operands, "x29, sp,"));
    },
    aarch64_stack_access,
};

// The instruction set of the disassembled program, from objdump's "file format" line.
const InstructionSet* instruction_set_of(const std::string& disassembly)
{
    if (disassembly.find("file format elf64-littleaarch64") != std::string::npos) {
        return &aarch64;
    }
    if (disassembly.find("file format elf64-x86-64") != std::string::npos ||
        disassembly.find("file format pei-x86-64") != std::string::npos) {
        return &x86_64;
    }
    return nullptr;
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
    EXPECT_NE(run_objdump("/nonexistent/program").exit_status, 0);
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
    const Listing listing = run_objdump(c.program);
    ASSERT_EQ(listing.exit_status, 0) << "objdump failed on " << c.program;
    const std::string& disassembly = listing.text;
    const InstructionSet* set = instruction_set_of(disassembly);
    ASSERT_NE(set, nullptr) << "no known instruction set in the disassembly of " << c.program;
    const std::vector<Instruction> code = function_code(disassembly, name);
    ASSERT_FALSE(code.empty()) << name << " not found in " << c.program;

    // The loop is the one backward branch of the function that does not pass over a return:
    // with a step count known at run time, the compilers place the case of no steps after
    // the return and jump back to it.
    std::vector<std::size_t> backward_branches;
    for (std::size_t i = 0; i < code.size(); ++i) {
        const unsigned long long target = branch_target(code[i].operands);
        if (!set->is_branch(code[i]) || target > code[i].address || target < code[0].address) {
            continue;
        }
        const bool over_return = std::any_of(code.begin(), code.begin() + i, [&](const auto& c) {
            return c.address >= target && set->is_return(c);
        });
        if (!over_return) {
            backward_branches.push_back(i);
        }
    }
    ASSERT_EQ(backward_branches.size(), 1u) << name << ": expected exactly one loop";
    const Instruction& branch = code[backward_branches[0]];
    const unsigned long long loop_start = branch_target(branch.operands);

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
// before each build's spill K and that K, which tell where the boundary is, and K = 32.
std::vector<unsigned> chain_counts(const Kernel& kernel)
{
    std::vector<unsigned> counts = {1, 2, 8, 15, 16, 64};
    if (kernel.chase) {
        counts.push_back(32);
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

}  // namespace
