// Guards the machine code of the kernels in the built programs: each kernel's loop must be
// K plain byte loads and scalar arithmetic, with no call and no vector instruction, or the
// programs would time the compiler's choices instead of the memory.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <ostream>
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

std::string run_objdump(const std::string& program)
{
    const std::string command =
        setting("MLP_OBJDUMP", OBJDUMP) + " -d -C --no-show-raw-insn '" + program + "'";
    std::string output;
    if (std::FILE* pipe = popen(command.c_str(), "r")) {
        char chunk[65536];
        for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) {
            output.append(chunk, n);
        }
        pclose(pipe);
    }
    return output;
}

// The instructions of the function whose demangled name is given, as objdump lists them:
// "  401a2b:\tmovzbl (%rdx,%rax,1),%eax".
std::vector<Instruction> function_code(const std::string& disassembly, const std::string& name)
{
    std::vector<Instruction> code;
    const std::size_t header = disassembly.find("<" + name + ">:\n");
    if (header == std::string::npos) {
        return code;
    }
    std::stringstream lines(disassembly.substr(disassembly.find('\n', header) + 1));
    for (std::string line; std::getline(lines, line) && !line.empty();) {
        const std::vector<std::string> fields = split(line, '\t');
        if (fields.size() < 2 || fields[0].find(':') == std::string::npos) {
            continue;
        }
        Instruction instruction{std::strtoull(fields[0].c_str(), nullptr, 16), "", ""};
        std::stringstream text(fields[1]);
        text >> instruction.mnemonic;
        std::getline(text >> std::ws, instruction.operands);
        code.push_back(instruction);
    }
    return code;
}

struct KernelCase {
    std::string program;
    unsigned chains;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const KernelCase& c, std::ostream* out)
{
    *out << c.program << " K=" << c.chains;
}

class KernelLoop : public testing::TestWithParam<KernelCase> {};

TEST_P(KernelLoop, HoldsKByteLoadsNoCallAndNoVectorInstruction)
{
    const KernelCase& c = GetParam();
    const std::string name = "unsigned int run_chains<" + std::to_string(c.chains) + "u>()";
    const std::vector<Instruction> code = function_code(run_objdump(c.program), name);
    ASSERT_FALSE(code.empty()) << name << " not found in " << c.program;

    // The loop is the one backward jump of the function.
    std::vector<std::size_t> backward_jumps;
    for (std::size_t i = 0; i < code.size(); ++i) {
        const unsigned long long target = std::strtoull(code[i].operands.c_str(), nullptr, 16);
        if (code[i].mnemonic[0] == 'j' && target <= code[i].address && target >= code[0].address) {
            backward_jumps.push_back(i);
        }
    }
    ASSERT_EQ(backward_jumps.size(), 1u) << name << ": expected exactly one loop";
    const Instruction& jump = code[backward_jumps[0]];
    const unsigned long long loop_start = std::strtoull(jump.operands.c_str(), nullptr, 16);

    unsigned byte_loads = 0;
    std::string loop_text;
    for (const Instruction& instruction : code) {
        if (instruction.address < loop_start || instruction.address > jump.address) {
            continue;
        }
        loop_text += instruction.mnemonic + " " + instruction.operands + "\n";
        EXPECT_NE(instruction.mnemonic.rfind("call", 0), 0u) << "call in the loop";
        EXPECT_EQ(instruction.operands.find("mm"), std::string::npos)
            << "vector register in the loop: " << instruction.mnemonic << " " << instruction.operands;
        const bool byte_load = instruction.mnemonic.rfind("movzb", 0) == 0 &&
                               instruction.operands.find('(') != std::string::npos;
        byte_loads += byte_load;
    }
    EXPECT_EQ(byte_loads, c.chains) << "loop of " << name << ":\n" << loop_text;
}

std::vector<KernelCase> kernel_cases()
{
    std::vector<KernelCase> cases;
    for (const std::string& program : split(setting("MLP_PROGRAMS", PROGRAMS), ':')) {
        for (unsigned chains : {1u, 2u, 8u, 15u, 16u, 64u}) {
            cases.push_back({program, chains});
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(ShippedPrograms, KernelLoop, testing::ValuesIn(kernel_cases()),
                         [](const testing::TestParamInfo<KernelCase>& info) {
                             std::string program = info.param.program;
                             program = program.substr(program.find_last_of("/\\") + 1);
                             for (char& ch : program) {
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             }
                             return program + "_K" + std::to_string(info.param.chains);
                         });

}  // namespace
