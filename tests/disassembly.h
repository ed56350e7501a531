// Reading the machine code of a built program for the machine-code guard: objdump's listing,
// the instructions of one function and its loops, and what each instruction does with
// registers and memory, in the terms of x86-64 and 64-bit ARM.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

// One instruction as objdump lists it.
struct Instruction {
    unsigned long long address;
    std::string mnemonic;
    std::string operands;
};

// The parts of `text` between the separators.
std::vector<std::string> split(const std::string& text, char separator);

struct Listing {
    std::string text;
    int exit_status = -1;
};

// The disassembly of the program by the objdump command given, with objdump's exit status (-1
// if it did not run).
Listing run_objdump(const std::string& objdump, const std::string& program);

// The instructions of the function whose demangled name holds `name` (such as
// " run_chains<8u>()"), as objdump lists them: "  401a2b:\tmovzbl (%rdx,%rax,1),%eax" on
// x86-64, "  3a14:\tldrb\tw3, [x2, w3, uxtw]" on 64-bit ARM. The name is given without its
// return and parameter types where these differ between systems.
std::vector<Instruction> function_code(const std::string& disassembly, const std::string& name);

// The values that one instruction reads from and writes to the stack: a register spilled and
// reloaded, or a pair of them.
struct StackAccess {
    unsigned loads = 0;
    unsigned stores = 0;
};

// The size given for an SVE z register, whose length only the processor knows.
inline constexpr unsigned SCALABLE_BYTES = ~0u;

// What one instruction does with registers and memory, as far as the checks of the loops need
// it. A register is named by the whole register that holds it ("rax" for %eax, "x3" for
// w3, "v0" for q0, "z0" for z0.d), with the size in bytes that the instruction names.
struct Operation {
    std::vector<std::string> reads;   // registers whose values it uses, its address's apart
    std::vector<std::string> writes;  // registers it sets
    // The registers of its memory address, each with its scale, and the constant added.
    std::vector<std::pair<std::string, long long>> address;
    long long displacement = 0;
    unsigned loaded_values = 0;  // values it loads from memory: two for a pair
    unsigned loaded_bytes = 0;   // the size of each
    unsigned stored_values = 0;  // values it stores to memory: two for a pair
    unsigned stored_bytes = 0;   // the size of each
    bool non_temporal = false;   // a store that goes around the caches
    bool prefetches = false;     // a prefetch of the line at its address, which loads nothing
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
};

// The two instruction sets that the guard reads, x86-64 in AT&T syntax and 64-bit ARM.
extern const InstructionSet x86_64;

extern const InstructionSet aarch64;

// The instruction set of the disassembled program, from objdump's "file format" line.
const InstructionSet* instruction_set_of(const std::string& disassembly);

// A loop of a function: the positions in its code of the loop's first instruction and of the
// backward branch that ends it.
struct Loop {
    std::size_t first;
    std::size_t last;
};

// The loops of a function: its backward branches that do not pass over a return. With a count
// known at run time, the compilers place the case of none after the return and jump back to it.
std::vector<Loop> loops_of(const InstructionSet& set, const std::vector<Instruction>& code);

// The instructions of one loop, one per line, for the messages.
std::string loop_text(const std::vector<Instruction>& loop);
