/*
 * Disassembles a program, cuts out one function, and hands the body of each of its loops to the
 * caller's fault finder, which must answer with an empty string. Listings are cached per program,
 * so checking many kernels runs objdump once. Loops written by hand become the same Instruction
 * values, so fault finders can be tried without a binary.
 */
#include "kernel_loops.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>

#include "test_support.h"

std::string map_program()
{
    return setting("MLP_MAP_PROGRAM", MAP_PROGRAM);
}

Listing objdump_listing(const std::string& program)
{
    return run_objdump(setting("MLP_OBJDUMP", OBJDUMP), program);
}

const Listing& listing_of(const std::string& program)
{
    // References handed out stay valid as programs are added, since std::map insertion moves no
    // element; a failed listing is kept too, not retried.
    static std::map<std::string, Listing> listings;
    if (listings.count(program) == 0) {
        listings[program] = objdump_listing(program);
    }
    return listings[program];
}

void check_kernel_loops(const std::string& program, const std::string& name,
                        const LoopFaults& faults)
{
    const Listing& listing = listing_of(program);
    // A failed ASSERT leaves only this void function; the calling test goes on.
    ASSERT_EQ(listing.exit_status, 0) << "objdump failed on " << program;
    const InstructionSet* set = instruction_set_of(listing.text);
    ASSERT_NE(set, nullptr) << "no known instruction set in the disassembly of " << program;
    const std::vector<Instruction> code = function_code(listing.text, name);
    ASSERT_FALSE(code.empty()) << name << " not found in " << program;
    // Searched over the whole function, since the setup may precede the loop.
    const bool frame_pointer = std::any_of(code.begin(), code.end(), set->sets_frame_pointer);
    const std::vector<Loop> loops = loops_of(*set, code);
    EXPECT_FALSE(loops.empty()) << name << ": no loop";
    for (const Loop& loop : loops) {
        // Last is inclusive: first 4, last 6 copies three instructions.
        const std::vector<Instruction> body(code.begin() + loop.first,
                                            code.begin() + loop.last + 1);
        EXPECT_EQ(faults(*set, body, frame_pointer), "") << "in the loop of " << name << ":\n"
                                                         << loop_text(body);
    }
}

std::vector<Instruction> listed(std::initializer_list<const char*> lines)
{
    std::vector<Instruction> loop;
    for (const char* line : lines) {
        std::stringstream text(line);
        Instruction instruction{0, "", ""};
        text >> instruction.mnemonic;
        // "mov (%rdi),%rcx" splits into "mov" and "(%rdi),%rcx"; a lone "nop" keeps empty
        // operands.
        std::getline(text >> std::ws, instruction.operands);
        loop.push_back(instruction);
    }
    return loop;
}
