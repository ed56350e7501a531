#include "disassembly.h"

#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace {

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
    if (starts_with(name, "ymm")) {
        return {name, 32};
    }
    if (starts_with(name, "zmm")) {
        return {name, 64};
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
// write without reading; a memory operand before it is a load of the destination's size, and
// a memory destination a store of its source's ("movnt..." around the caches);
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
    op.prefetches = starts_with(m, "prefetch") && !op.address.empty();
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
    const bool compares = starts_with(m, "cmp") || starts_with(m, "test");
    if (destination.empty() && operands.size() > 1 &&
        operands.back().find('(') != std::string::npos && !compares && !starts_with(m, "lea") &&
        !starts_with(m, "prefetch")) {
        // A store, of the size of the register stored.
        const std::string& source = operands[operands.size() - 2];
        op.stored_values = 1;
        op.stored_bytes = source[0] == '%' ? x86_64_register(source.substr(1)).second : 8;
        if (op.stored_bytes == 16 && (m == "movq" || m == "movlps" || m == "movhps" ||
                                      m == "movlpd" || m == "movhpd" || m == "movsd")) {
            op.stored_bytes = 8;
        }
        op.non_temporal = starts_with(m, "movnt") || starts_with(m, "vmovnt");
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
    word = word.substr(0, word.find_first_of(".]}!/ "));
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
        case 'z':
            return {"z" + number, SCALABLE_BYTES};
        case 'p':
            return {"p" + number, 0};
        default:
            return {"", 0};
    }
}

// 64-bit ARM: the first operand is the destination, but for stores, comparisons and branches;
// a load ("ldr", "ldp", "ldur", "ld1d"...) writes the registers before its address
// "[base, offset]", a store ("str", "stp", "stnp", "st1d"...) stores them, but for an SVE
// predicate; "[base, #imm]!" and "[base], #imm" step the base by imm. "add x0, x0, #0x40" and
// "subs x0, x0, #0x1" step x0.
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
    // prfm, and SVE's prfb, prfh, prfw and prfd, which prefetch a whole vector's bytes.
    op.prefetches = starts_with(m, "prf") && address < operands.size();
    const bool stores = starts_with(m, "st") && address < operands.size();
    const bool writes_first =
        !(starts_with(m, "st") || starts_with(m, "cmp") || starts_with(m, "cmn") ||
          starts_with(m, "tst") || starts_with(m, "ccmp") || starts_with(m, "fcmp"));
    for (std::size_t k = 0; k < std::min(address, operands.size()); ++k) {
        const auto [name, bytes] = aarch64_register(operands[k]);
        if (name.empty()) {
            continue;
        }
        if (name[0] == 'p') {
            // An SVE predicate, which says which lanes a load or store takes.
            op.reads.push_back(name);
        } else if (loads) {
            op.writes.push_back(name);
            op.loaded_values += 1;
            op.loaded_bytes = bytes;
        } else if (stores) {
            op.reads.push_back(name);
            op.stored_values += 1;
            op.stored_bytes = bytes;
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
    if (stores) {
        if (m == "strb" || m == "sturb") {
            op.stored_bytes = 1;
        } else if (m == "strh" || m == "sturh") {
            op.stored_bytes = 2;
        }
        op.non_temporal = m == "stnp" || starts_with(m, "stnt1");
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
    // adds and subs also set the flags, for the branch that ends a loop.
    const bool adds = m == "add" || m == "adds";
    if ((adds || m == "sub" || m == "subs") && operands.size() == 3 && operands[2][0] == '#' &&
        operands[0] == operands[1] && op.writes.size() == 1) {
        op.stepped = op.writes[0];
        op.step = (adds ? 1 : -1) * constant(operands[2]);
    }
    return op;
}

}  // namespace

std::vector<std::string> split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::stringstream stream(text);
    for (std::string part; std::getline(stream, part, separator);) {
        parts.push_back(part);
    }
    return parts;
}

Listing run_objdump(const std::string& objdump, const std::string& program)
{
    const std::string command = objdump + " -d -C --no-show-raw-insn '" + program + "'";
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
};

// 64-bit ARM: the branches are b, b.<condition>, cbz, cbnz, tbz and tbnz; calls are bl and
// blr; the byte load is ldrb; a chase load is "ldr x1, [x1]" (the stack pointer is "sp",
// never an x register); the SIMD and floating-point registers are named v, q, d, s, h
// or b and a number, SVE's z and its predicates p.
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
            if (numbered && std::string("vqdshbzp").find(word[0]) != std::string::npos) {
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
};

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

// With a count known at run time, the compilers place the case of none after the return and
// jump back to it: a backward branch over a return is no loop.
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

std::string loop_text(const std::vector<Instruction>& loop)
{
    std::string text;
    for (const Instruction& instruction : loop) {
        text += instruction.mnemonic + " " + instruction.operands + "\n";
    }
    return text;
}
