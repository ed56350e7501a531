// Guards the machine code of the kernels in the built programs and in mlp-map: each kernel's
// loop must hold exactly K loads of its kind (byte loads for the byte chains, loads whose
// address is a state held in a register for the chase chains) and scalar arithmetic, with no
// call and no vector instruction, or the programs would time the compiler's choices instead
// of the memory. Reads x86-64 and 64-bit ARM programs, each in the terms of its own
// instruction set.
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

TEST_P(KernelLoop, HoldsKLoadsNoCallAndNoVectorInstruction)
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
    unsigned loads = 0;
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
    }
    EXPECT_EQ(loads, c.chains) << "loop of " << name << ":\n" << loop_text;
}

std::vector<KernelCase> kernel_cases()
{
    std::vector<KernelCase> cases;
    const auto add = [&cases](const std::string& program, const Kernel& kernel) {
        for (unsigned chains : {1u, 2u, 8u, 15u, 16u, 64u}) {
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
