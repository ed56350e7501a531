// Guards the machine code of the kernels in the built programs and in mlp-map: each kernel's
// loop must hold exactly K loads of its kind (byte loads for the byte chains, loads whose
// address is a state held in a register for the chase chains) and scalar arithmetic, with no
// call and no vector instruction, or the programs would time the compiler's choices instead
// of the memory. The chase loop must also leave the stack alone up to the K from which its
// build has more chains than registers, and spill from there on (CHASE_SPILLS). The reads of
// the chase buffer's lines beside the chains are checked for what they time: the reads in a
// given order take every address from the index array, never from a word read from a line,
// and leave the stack alone; the streaming read loads whole 16-byte quarters of the lines.
// Reads x86-64 and 64-bit ARM programs, each in the terms of its own instruction set.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <map>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <utility>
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

// What one instruction does with registers and memory, as far as the checks of the line reads
// need it. A register is named by the whole register that holds it ("rax" for %eax, "x3" for
// w3, "v0" for q0), with the size in bytes that the instruction names.
struct Operation {
    std::vector<std::string> reads;   // registers whose values it uses, its address's apart
    std::vector<std::string> writes;  // registers it sets
    // The registers of its memory address, each with its scale, and the constant added.
    std::vector<std::pair<std::string, long long>> address;
    long long displacement = 0;
    unsigned loaded_values = 0;  // values it loads from memory: two for a pair
    unsigned loaded_bytes = 0;   // the size of each
    // A register it steps by a constant, after computing its address.
    std::string stepped;
    long long step = 0;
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
    Operation (*operation)(const Instruction&);
    // The form of the streaming read that this processor runs (line_reads.h).
    const char* stream_form;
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

// The operands of `text`, split at the commas outside parentheses, brackets and braces.
std::vector<std::string> split_operands(const std::string& text)
{
    std::vector<std::string> operands;
    std::string operand;
    int depth = 0;
    for (char ch : text) {
        depth += (ch == '(' || ch == '[' || ch == '{') - (ch == ')' || ch == ']' || ch == '}');
        if (ch == ',' && depth == 0) {
            operands.push_back(operand);
            operand.clear();
        } else if (ch != ' ' || !operand.empty()) {
            operand += ch;
        }
    }
    if (!operand.empty()) {
        operands.push_back(operand);
    }
    for (std::string& o : operands) {
        o.erase(o.find_last_not_of(' ') + 1);
    }
    return operands;
}

// A constant as objdump writes it: "0x40", "-0x20", "0xffffffffffffff80" (that is -0x80) or
// "8", after any "$" or "#".
long long constant(std::string text)
{
    text.erase(0, text.find_first_not_of("$#"));
    return static_cast<long long>(text[0] == '-' ? -std::strtoull(text.c_str() + 1, nullptr, 0)
                                                 : std::strtoull(text.c_str(), nullptr, 0));
}

// The whole x86-64 register that a register name (without "%") is part of, and the size the
// name gives it.
std::pair<std::string, unsigned> x86_64_register(const std::string& name)
{
    // Each with its 32-bit, 16-bit and two 8-bit names.
    static const char* const legacy[][5] = {
        {"rax", "eax", "ax", "al", "ah"},   {"rbx", "ebx", "bx", "bl", "bh"},
        {"rcx", "ecx", "cx", "cl", "ch"},   {"rdx", "edx", "dx", "dl", "dh"},
        {"rsi", "esi", "si", "sil", "sil"}, {"rdi", "edi", "di", "dil", "dil"},
        {"rbp", "ebp", "bp", "bpl", "bpl"}, {"rsp", "esp", "sp", "spl", "spl"},
    };
    static const unsigned sizes[] = {8, 4, 2, 1, 1};
    for (const auto& names : legacy) {
        for (int k = 0; k < 5; ++k) {
            if (name == names[k]) {
                return {names[0], sizes[k]};
            }
        }
    }
    if (starts_with(name, "xmm")) {
        return {name, 16};
    }
    if (name.size() > 2 && name[0] == 'r' && std::isdigit(static_cast<unsigned char>(name[1]))) {
        // r8 to r15, with d, w or b for their low 4, 2 or 1 bytes.
        const char part = name.back();
        const std::string whole = name.substr(0, name.find_first_not_of("0123456789", 1));
        return {whole, part == 'd' ? 4u : part == 'w' ? 2u : part == 'b' ? 1u : 8u};
    }
    return {name, 8};
}

// x86-64 in AT&T syntax: the destination is the last operand, which mov, lea and the like
// write without reading; a memory operand before it is a load of the destination's size;
// "xor %eax,%eax" reads nothing. "add $0x40,%rdi" steps %rdi.
Operation x86_64_operation(const Instruction& i)
{
    Operation op;
    const std::string& m = i.mnemonic;
    if (m[0] == 'j' || starts_with(m, "call") || starts_with(m, "ret") || starts_with(m, "nop")) {
        return op;
    }
    const std::vector<std::string> operands = split_operands(registers_and_addresses(i));
    std::string destination;
    unsigned destination_bytes = 0;
    bool loads = false;
    for (std::size_t k = 0; k < operands.size(); ++k) {
        const std::string& o = operands[k];
        const bool last = k + 1 == operands.size();
        if (o[0] == '%') {
            const auto [name, bytes] = x86_64_register(o.substr(1));
            if (last && operands.size() > 1) {
                destination = name;
                destination_bytes = bytes;
            } else {
                op.reads.push_back(name);
            }
        } else if (const std::size_t open = o.find('('); open != std::string::npos) {
            op.displacement = open == 0 ? 0 : constant(o.substr(0, open));
            const std::vector<std::string> parts =
                split(o.substr(open + 1, o.size() - open - 2), ',');
            if (!parts.empty() && !parts[0].empty()) {
                op.address.emplace_back(x86_64_register(parts[0].substr(1)).first, 1);
            }
            if (parts.size() > 1) {
                const long long scale = parts.size() > 2 ? constant(parts[2]) : 1;
                op.address.emplace_back(x86_64_register(parts[1].substr(1)).first, scale);
            }
            loads = loads || ((!last || operands.size() == 1) && !starts_with(m, "lea") &&
                              !starts_with(m, "prefetch"));
        }
    }
    if (loads) {
        op.loaded_values = 1;
        op.loaded_bytes = destination_bytes != 0 ? destination_bytes : 8;
        // Loads into a vector register of less than the whole register.
        static const std::pair<const char*, unsigned> narrow[] = {
            {"movq", 8},   {"movsd", 8},   {"movlps", 8}, {"movlpd", 8}, {"movhps", 8},
            {"movhpd", 8}, {"movddup", 8}, {"pinsrq", 8}, {"movd", 4},   {"movss", 4},
            {"pinsrd", 4}, {"pinsrw", 2},  {"pinsrb", 1},
        };
        for (const auto& [mnemonic, bytes] : narrow) {
            if (op.loaded_bytes == 16 && m == mnemonic) {
                op.loaded_bytes = bytes;
            }
        }
    }
    if (destination.empty()) {
        if (operands.size() == 1 && !op.reads.empty() && !starts_with(m, "push")) {
            // inc, dec, neg, not: a register read and written; pop: only written.
            if (starts_with(m, "pop")) {
                op.reads.clear();
            }
            op.writes = op.reads;
            if (m == "inc" || m == "dec") {
                op.stepped = op.reads[0];
                op.step = m == "inc" ? 1 : -1;
            }
        }
        return op;
    }
    const bool compares = starts_with(m, "cmp") || starts_with(m, "test");
    const bool zeroes = (m == "xor" || m == "pxor" || m == "sub") && operands.size() == 2 &&
                        operands[0] == operands[1];
    if (zeroes) {
        op.reads.clear();
    } else if (compares || !(starts_with(m, "mov") || starts_with(m, "lea"))) {
        op.reads.push_back(destination);
    }
    if (!compares) {
        op.writes.push_back(destination);
    }
    if ((m == "add" || m == "sub") && operands[0][0] == '$') {
        op.stepped = destination;
        op.step = (m == "add" ? 1 : -1) * constant(operands[0]);
    } else if (m == "lea" && op.address.size() == 1 && op.address[0].first == destination) {
        op.stepped = destination;
        op.step = op.displacement;
        op.address.clear();
        op.reads.push_back(destination);
    } else if (m == "lea") {
        for (const auto& [name, scale] : op.address) {
            op.reads.push_back(name);
        }
        op.address.clear();
    }
    return op;
}

// The whole 64-bit ARM register that a register name is part of ("x3" for w3, "v0" for q0 or
// v0.2d), and the size the name gives it; empty for a word that names no register.
std::pair<std::string, unsigned> aarch64_register(std::string word)
{
    word.erase(0, word.find_first_not_of(" [{"));
    word = word.substr(0, word.find_first_of(".]}! "));
    if (word == "sp" || word == "wsp") {
        return {"sp", 8};
    }
    if (word.size() < 2 || word.find_first_not_of("0123456789", 1) != std::string::npos) {
        return {"", 0};
    }
    const std::string number = word.substr(1);
    switch (word[0]) {
        case 'x':
            return {"x" + number, 8};
        case 'w':
            return {"x" + number, 4};
        case 'q':
        case 'v':
            return {"v" + number, 16};
        case 'd':
            return {"v" + number, 8};
        case 's':
            return {"v" + number, 4};
        case 'h':
            return {"v" + number, 2};
        case 'b':
            return {"v" + number, 1};
        default:
            return {"", 0};
    }
}

// 64-bit ARM: the first operand is the destination, but for stores, comparisons and branches;
// a load ("ldr", "ldp", "ldur"...) writes the registers before its address "[base, offset]",
// which "[base, #imm]!" and "[base], #imm" step by imm. "add x0, x0, #0x40" steps x0.
Operation aarch64_operation(const Instruction& i)
{
    Operation op;
    const std::string& m = i.mnemonic;
    const bool branch = m == "b" || starts_with(m, "b.") || starts_with(m, "bl") || m == "br" ||
                        starts_with(m, "cb") || starts_with(m, "tb") || m == "ret";
    if (branch || m == "nop") {
        return op;
    }
    const std::vector<std::string> operands = split_operands(i.operands);
    std::size_t address = operands.size();
    for (std::size_t k = 0; k < operands.size(); ++k) {
        if (operands[k][0] == '[') {
            address = k;
        }
    }
    const bool loads = starts_with(m, "ld") && address < operands.size();
    const bool writes_first =
        !(starts_with(m, "st") || starts_with(m, "cmp") || starts_with(m, "cmn") ||
          starts_with(m, "tst") || starts_with(m, "ccmp") || starts_with(m, "fcmp"));
    for (std::size_t k = 0; k < std::min(address, operands.size()); ++k) {
        const auto [name, bytes] = aarch64_register(operands[k]);
        if (name.empty()) {
            continue;
        }
        if (loads) {
            op.writes.push_back(name);
            op.loaded_values += 1;
            op.loaded_bytes = bytes;
        } else if (k == 0 && writes_first) {
            op.writes.push_back(name);
        } else {
            op.reads.push_back(name);
        }
    }
    if (loads) {
        // The size that the mnemonic gives, where it is not the register's.
        if (m == "ldrb" || m == "ldrsb" || m == "ldurb") {
            op.loaded_bytes = 1;
        } else if (m == "ldrh" || m == "ldrsh" || m == "ldurh") {
            op.loaded_bytes = 2;
        } else if (m == "ldrsw" || m == "ldpsw") {
            op.loaded_bytes = 4;
        }
    }
    if (address < operands.size()) {
        const std::string& a = operands[address];
        const std::vector<std::string> parts = split(a.substr(1, a.find(']') - 1), ',');
        const std::string base = aarch64_register(parts[0]).first;
        op.address.emplace_back(base, 1);
        for (std::size_t k = 1; k < parts.size(); ++k) {
            const std::string part = parts[k].substr(parts[k].find_first_not_of(' '));
            if (part[0] == '#') {
                op.displacement = constant(part);
            } else if (starts_with(part, "lsl")) {
                op.address.back().second = 1ll << constant(part.substr(4));
            } else if (const std::string index = aarch64_register(part).first; !index.empty()) {
                op.address.emplace_back(index, 1);
            }
        }
        if (a.back() == '!') {
            op.stepped = base;
            op.step = op.displacement;
        } else if (address + 1 < operands.size()) {
            op.stepped = base;
            op.step = constant(operands[address + 1]);
        }
    }
    if ((m == "add" || m == "sub") && operands.size() == 3 && operands[2][0] == '#' &&
        operands[0] == operands[1] && op.writes.size() == 1) {
        op.stepped = op.writes[0];
        op.step = (m == "add" ? 1 : -1) * constant(operands[2]);
    }
    return op;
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
    x86_64_operation,
    "<stream_lines_sse2(",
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
    aarch64_operation,
    "<stream_lines_neon(",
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

// A loop of a function: the positions in its code of the loop's first instruction and of the
// backward branch that ends it.
struct Loop {
    std::size_t first;
    std::size_t last;
};

// The loops of a function: its backward branches that do not pass over a return. With a count
// known at run time, the compilers place the case of none after the return and jump back to it.
std::vector<Loop> loops_of(const InstructionSet& set, const std::vector<Instruction>& code)
{
    std::vector<Loop> loops;
    for (std::size_t i = 0; i < code.size(); ++i) {
        const unsigned long long target = branch_target(code[i].operands);
        if (!set.is_branch(code[i]) || target > code[i].address || target < code[0].address) {
            continue;
        }
        const auto first = std::find_if(code.begin(), code.begin() + i,
                                        [&](const auto& c) { return c.address >= target; });
        const bool over_return = std::any_of(first, code.begin() + i, set.is_return);
        if (!over_return) {
            loops.push_back({static_cast<std::size_t>(first - code.begin()), i});
        }
    }
    return loops;
}

// The instructions of one loop, one per line, for the messages.
std::string loop_text(const std::vector<Instruction>& loop)
{
    std::string text;
    for (const Instruction& instruction : loop) {
        text += instruction.mnemonic + " " + instruction.operands + "\n";
    }
    return text;
}

// What is wrong with a loop of the reads in a given order, one fault a line; empty when
// nothing is. Every 8-byte read of a line must take its address from a 4-byte read of the index
// array, one each; no address may hold a value computed from a line's word, in this pass or
// (through the registers the loop carries) the one before; and nothing goes to the stack.
std::string random_read_faults(const InstructionSet& set, const std::vector<Instruction>& loop,
                               bool frame_pointer)
{
    std::set<std::string> faults;
    unsigned word_reads = 0;
    unsigned index_reads = 0;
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
            const StackAccess stack = set.stack_access(instruction, frame_pointer);
            if (stack.loads + stack.stores != 0 || set.is_call(instruction)) {
                faults.insert("stack or call: " + instruction.mnemonic + " " +
                              instruction.operands);
            }
        }
    }
    if (word_reads == 0 || word_reads != index_reads) {
        faults.insert(std::to_string(word_reads) + " reads of line words against " +
                      std::to_string(index_reads) + " of indexes");
    }
    std::string text;
    for (const std::string& fault : faults) {
        text += fault + "\n";
    }
    return text;
}

// What is wrong with a loop of the streaming read, one fault a line; empty when nothing is.
// Its every load must be of 16 bytes, from one address that the loop steps; together they must
// read a whole number of 64-byte lines without a gap, and the loop step the address past them.
std::string stream_faults(const InstructionSet& set, const std::vector<Instruction>& loop,
                          bool frame_pointer)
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
    std::vector<long long> offsets;
    Operation first_load;
    for (const Instruction& instruction : loop) {
        const std::string text = instruction.mnemonic + " " + instruction.operands;
        const Operation op = set.operation(instruction);
        const StackAccess stack = set.stack_access(instruction, frame_pointer);
        if (stack.loads + stack.stores != 0 || set.is_call(instruction)) {
            faults += "stack or call: " + text + "\n";
        } else if (op.loaded_values > 0 && op.loaded_bytes != 16) {
            faults += "a load of " + std::to_string(op.loaded_bytes) + " bytes: " + text + "\n";
        } else if (op.loaded_values > 0) {
            if (offsets.empty()) {
                first_load = op;
            } else if (op.address != first_load.address) {
                faults += "a load from another address: " + text + "\n";
            }
            for (unsigned k = 0; k < op.loaded_values; ++k) {
                offsets.push_back(offset(op) + 16 * k);
            }
        }
        if (!op.stepped.empty()) {
            stepped[op.stepped] += op.step;
        }
    }
    std::sort(offsets.begin(), offsets.end());
    const auto bytes = static_cast<long long>(16 * offsets.size());
    bool whole = !offsets.empty() && bytes % 64 == 0;
    for (std::size_t k = 1; k < offsets.size(); ++k) {
        whole = whole && offsets[k] == offsets[k - 1] + 16;
    }
    first_load.displacement = 0;
    const long long step = offsets.empty() ? 0 : offset(first_load);
    if (!whole || step != bytes) {
        std::ostringstream fault;
        fault << offsets.size() << " 16-byte loads at offsets";
        for (long long at : offsets) {
            fault << " " << at;
        }
        fault << ", the address stepped by " << step << ": not whole lines, one after another\n";
        faults += fault.str();
    }
    return faults;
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

// A loop as objdump lists it, "mnemonic operands" to a line, ending in its backward branch.
std::vector<Instruction> listed(std::initializer_list<const char*> lines)
{
    std::vector<Instruction> loop;
    for (const char* line : lines) {
        std::stringstream text(line);
        Instruction instruction{0, "", ""};
        text >> instruction.mnemonic;
        std::getline(text >> std::ws, instruction.operands);
        loop.push_back(instruction);
    }
    return loop;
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
         listed({"mov 0x4(%rdx),%edi", "mov (%rdx),%esi", "add $0x8,%rdx", "shl $0x6,%rdi",
                 "shl $0x6,%rsi", "mov (%rcx,%rsi,1),%rsi", "add (%rcx,%rdi,1),%rsi",
                 "add %rsi,%rax", "cmp %rdx,%r11", "jne 40 <f+0x40>"}),
         ""},
        {"an address computed apart", &x86_64,
         listed({"mov (%rdx),%esi", "shl $0x6,%rsi", "lea (%rcx,%rsi,1),%rsi", "add (%rsi),%rax",
                 "add $0x4,%rdx", "jne 40 <f+0x40>"}),
         ""},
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
         "1 reads of line words against 0"},
        {"a sum spilled", &x86_64,
         listed({"mov (%rdx),%esi", "shl $0x6,%rsi", "add (%rcx,%rsi,1),%rax",
                 "mov %rax,-0x8(%rsp)", "add $0x4,%rdx", "jne 40 <f+0x40>"}),
         "stack"},
        {"two reads a pass, GCC's form", &aarch64,
         listed({"ldp w17, w12, [x3]", "lsl x17, x17, #6", "lsl x12, x12, #6", "ldr x17, [x4, x17]",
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

TEST(LineReadChecks, FindStreamingLoadsThatAreNotWhole16ByteQuartersOfTheLines)
{
    const struct {
        const char* what;
        const InstructionSet* set;
        std::vector<Instruction> loop;
        bool whole_lines;
    } cases[] = {
        {"GCC's form, stepping between the loads", &x86_64,
         listed({"movdqu (%rdi),%xmm4", "movdqu 0x10(%rdi),%xmm5", "add $0x1,%rax",
                 "add $0x40,%rdi", "movdqu -0x20(%rdi),%xmm6", "movdqu -0x10(%rdi),%xmm7",
                 "paddq %xmm4,%xmm3", "cmp %rax,%rsi", "jne 150 <f+0x20>"}),
         true},
        {"two lines a pass, stepped by subtracting", &x86_64,
         listed({"movdqu (%rdi),%xmm4", "movdqu 0x10(%rdi),%xmm5", "movdqu 0x20(%rdi),%xmm6",
                 "movdqu 0x30(%rdi),%xmm7", "movdqu 0x40(%rdi),%xmm0", "movdqu 0x50(%rdi),%xmm1",
                 "movdqu 0x60(%rdi),%xmm3", "movdqu 0x70(%rdi),%xmm2",
                 "sub $0xffffffffffffff80,%rdi", "add $0xfffffffffffffffe,%rax",
                 "jne 260 <f+0x40>"}),
         true},
        {"a quarter left out", &x86_64,
         listed({"movdqu (%rdi),%xmm4", "movdqu 0x10(%rdi),%xmm5", "movdqu 0x30(%rdi),%xmm7",
                 "add $0x40,%rdi", "jne 150 <f+0x20>"}),
         false},
        {"a line read twice", &x86_64,
         listed({"movdqu (%rdi),%xmm4", "movdqu 0x10(%rdi),%xmm5", "movdqu 0x20(%rdi),%xmm6",
                 "movdqu 0x30(%rdi),%xmm7", "jne 150 <f+0x20>"}),
         false},
        {"a quarter loaded in 8 bytes", &x86_64,
         listed({"movdqu (%rdi),%xmm4", "movdqu 0x10(%rdi),%xmm5", "movq 0x20(%rdi),%xmm6",
                 "movdqu 0x30(%rdi),%xmm7", "add $0x40,%rdi", "jne 150 <f+0x20>"}),
         false},
        {"8-byte loads", &x86_64,
         listed({"add (%rdi),%rax", "add 0x8(%rdi),%rax", "add $0x10,%rdi", "jne 150 <f+0x20>"}),
         false},
        {"GCC's form, pairs", &aarch64,
         listed({"ldp q7, q6, [x0]", "add x2, x2, #0x1", "ldp q5, q4, [x0, #32]",
                 "add x0, x0, #0x40", "cmp x1, x2", "b.ne 148 <f+0x18>  // b.any"}),
         true},
        {"pairs that step their address", &aarch64,
         listed({"ldp q0, q1, [x0], #32", "ldp q2, q3, [x0], #32", "b.ne 148 <f+0x18>"}), true},
        {"one quarter a line", &aarch64,
         listed({"ldr q0, [x0]", "add x0, x0, #0x40", "b.ne 148 <f+0x18>"}), false},
        {"8-byte pairs", &aarch64,
         listed({"ldp x3, x4, [x0], #16", "add x5, x5, x3", "b.ne 148 <f+0x18>"}), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(stream_faults(*c.set, c.loop, false).empty(), c.whole_lines)
            << c.what << ": " << stream_faults(*c.set, c.loop, false);
    }
}

// The loops of one line-read kernel in the program that holds them, with the faults that
// `faults` finds in each.
void check_line_read_loops(const char* kernel,
                           std::string (*faults)(const InstructionSet&,
                                                 const std::vector<Instruction>&, bool))
{
    const std::string program = setting("MLP_LINE_READS_PROGRAM", LINE_READS_PROGRAM);
    const Listing listing = run_objdump(program);
    ASSERT_EQ(listing.exit_status, 0) << "objdump failed on " << program;
    const InstructionSet* set = instruction_set_of(listing.text);
    ASSERT_NE(set, nullptr) << "no known instruction set in the disassembly of " << program;
    const std::string name = kernel != nullptr ? kernel : set->stream_form;
    const std::vector<Instruction> code = function_code(listing.text, name);
    ASSERT_FALSE(code.empty()) << name << " not found in " << program;
    const bool frame_pointer = std::any_of(code.begin(), code.end(), set->sets_frame_pointer);
    const std::vector<Loop> loops = loops_of(*set, code);
    EXPECT_FALSE(loops.empty()) << name << ": no loop";
    for (const Loop& loop : loops) {
        const std::vector<Instruction> body(code.begin() + loop.first,
                                            code.begin() + loop.last + 1);
        EXPECT_EQ(faults(*set, body, frame_pointer), "") << "in the loop of " << name << ":\n"
                                                         << loop_text(body);
    }
}

TEST(LineReadLoops, ReadsInOrderTakeEveryAddressFromTheIndexArrayAndLeaveTheStackAlone)
{
    check_line_read_loops("<read_lines_in_order(", random_read_faults);
}

TEST(LineReadLoops, StreamingReadLoadsWholeLinesIn16ByteQuarters)
{
    check_line_read_loops(nullptr, stream_faults);
}

}  // namespace
